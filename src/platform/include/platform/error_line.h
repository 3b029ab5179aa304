#pragma once

// Every error line the tool writes starts with this text.
constexpr char kErrorPrefix[] = "*ERROR* ";
