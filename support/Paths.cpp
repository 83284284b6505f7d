#include "support/Paths.h"

namespace vt::support {

std::string NomDeFichier(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string NomSansExtension(std::string_view path) {
    std::string name = NomDeFichier(path);
    auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string folderOf(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
    out += name;
    return out;
}

}  // namespace vt::support
