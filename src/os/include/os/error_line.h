#pragma once

// Every error line the tool writes starts with this text.
constexpr char kErrorPrefix[] = "*ERROR* ";
// Every warning line starts with this text: the run goes on.
constexpr char kWarningPrefix[] = "*WARNING* ";
