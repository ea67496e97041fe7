// A patch file's text as the parser's events (patchtext.cpp), handed to the plan's reader (patchplan.h).
#ifndef KVO_PATCH_PATCHTEXT_H
#define KVO_PATCH_PATCHTEXT_H

#include <string>

#include "patchplan.h"

namespace kvo_patch {

// Which reader walks the text: the plain reader first, giving the file to the JSON library's lexer from its start
// at anything that is not plain, or the library's lexer alone.
enum class Lexer { PLAIN_FIRST, LIBRARY };

// The plan of the patch file at `posix`, or Bad with why it is none. `used`, when given, is set to the reader
// whose reading held: PLAIN_FIRST when the plain reader read the whole file, else LIBRARY.
PatchPlan read_plan(const std::string &posix, Lexer lexer = Lexer::PLAIN_FIRST, Lexer *used = nullptr);

} // namespace kvo_patch

#endif
