/*
 * Joins the display version to fixed licence lines; the leading std::string makes the + a string
 * append, and the text ends in a newline.
 */
#include "frame/version_text.h"

#include "version.h"

namespace morval {

std::string VersionText() {
  return std::string("morval ") + kDisplayVersion +
         "\n"
         "Copyright (C) 2026 The MORVAL developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace morval
