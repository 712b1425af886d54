#pragma once
// Whole-file output with the system's error text in the conventional "op path: reason" form.
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kestrova::platform {

// "permission denied" for EACCES and so on: the system's text, starting lower case.
std::string ErrnoText(int err);

// Opens path for reading and writing, creating it (mode 0666 before the umask) or truncating it,
// and writes all of data. Errors: "open <path>: <reason>" or "write <path>: <reason>".
Status WriteWholeFile(const std::string& path, std::string_view data);

// Writes all of data to a file descriptor, retrying short writes.
Status WriteAll(int fd, std::string_view data, std::string_view name);

}  // namespace kestrova::platform
