#pragma once
// What --version prints, in the GNU form: name and version, copyright, licence, warranty.
#include <string>

namespace morval {

std::string VersionText();

}  // namespace morval
