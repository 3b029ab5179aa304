#pragma once

class RODARCommandLine;
class SystemEnumeration;

// After a confirmation, removes every override of every system of every
// environment, then the global ones.
void clearAllOverrides(RODARCommandLine& commandLine);
void clearAllOverrides(RODARCommandLine& commandLine, SystemEnumeration& enumeration);
