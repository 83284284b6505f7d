#pragma once

#include <string>
#include <string_view>

namespace vt::support {

// The file name of a path: what follows its last "/" or, for paths written on Windows, its last
// backslash.
std::string NomDeFichier(std::string_view path);
// The file name up to its first ".".
std::string NomSansExtension(std::string_view path);
// The folder part of a path, without the separator ("" when there is none).
std::string folderOf(std::string_view path);
// folder + "/" + name, without doubling a separator the folder already ends with.
std::string joinPath(std::string_view folder, std::string_view name);

}  // namespace vt::support
