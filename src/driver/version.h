#pragma once

// The project's version, MAJOR.MINOR.PATCH, as the build sets it.
const char* toolVersion();
