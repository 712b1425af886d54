#pragma once
// How a hub URL is shown. Settings and the environment may hold a password in the URL's user
// information; libcurl sends it as Basic authentication and no message ever prints it.
#include <string>
#include <string_view>

namespace kestrova::hubconfig {

// The URL as it may be printed: what libcurl would read as its password (reading it as a transfer
// does, a missing scheme guessed) replaced by "***".
//  - A URL written the usual way keeps its spelling: "https://alice:***@hub.example".
//  - One that libcurl reads otherwise than it looks ("http:///alice:pw@host", "http:/alice:pw@host")
//    is shown as libcurl reads it: "http://alice:***@host/".
//  - An '@' that libcurl does not read as the end of the user information (one that libcurl
//    cannot parse at all, or one in the path, query or fragment) may end a password written
//    without percent-encoding ("http://alice:pa/ss@host"): everything from after the scheme's
//    slashes up to the last '@' is then hidden ("http://***@host").
// A URL with no '@' and no password comes back unchanged.
std::string ShownURL(std::string_view url);

}  // namespace kestrova::hubconfig
