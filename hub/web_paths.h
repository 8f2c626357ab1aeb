#pragma once
// Which file under the folder `panels` a request's target names. Every
// spelling that could leave the folder or reach something that is not a
// plain file there is refused, whatever the file system would make of it:
// `..` (also percent-encoded), backslashes, empty segments (`//`), `:`
// (drives, streams), Windows device names (`CON`, `nul.txt`, `COM1`, ...),
// names that end in a dot or a blank, and control or reserved characters.
// Links are the opener's to check (web_files.h). Portable.
#include <string>

// target: the request's target ("/knobs/com.js?x=1"). On success,
// *relative is the file's path under panels with `\` between names
// ("knobs\com.js"; "index.html" for "/", and a folder's index.html for a
// target that ends in "/").
bool PanelPath(const std::string& target, std::string* relative);
// "text/html; charset=utf-8" and so on, by the name's extension.
const char* ContentTypeFor(const std::string& relative);
