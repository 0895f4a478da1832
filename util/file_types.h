// Registering a file type with the class registry, and finding the program
// that opens a type.
//
// A type "ext" is the key ".ext" whose value names its class "ext_auto_file";
// the class carries the description and, under "shell\open\command", the
// command line with " %1" for the file.
#pragma once

#include <string>

#include "platform/core/class_registry.h"

// Creates the type's keys; description may be null. False at the first
// registry call that fails.
bool RegisterFileType(const std::string& extension, const char* description,
                      const std::string& command);
// Deletes the type's key and its class with everything below; failures are
// ignored. Always true.
bool UnregisterFileType(const std::string& extension);
// Deletes the key name below parent with all its subkeys; the registry's
// error code (ERROR_BADKEY for a null or empty name).
LONG DeleteKeyTree(HKEY parent, const char* name);
// The program of the open command of a key such as ".bmp": the command line
// cut before its file placeholder, quotes removed. False (out "") when the
// key or its class's command is missing.
bool FindOpenCommand(const std::string& key, std::string& out);
