// Whether a path names a regular file this process may read, found without
// reading from it.
#pragma once

enum class TFileAccess {
  Readable,
  Missing,     // no such file (or a component of the path is not a folder)
  Directory,
  NotRegular,  // a device, FIFO or socket
  Denied,      // the process may not read it, or not search a folder on the way
  Unopenable,  // any other reason the system gives (a name too long, a loop of links)
};

TFileAccess CheckReadableFile(const char* path);
