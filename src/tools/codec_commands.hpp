// The companion tool's filters over the BBS's text compression: `pack` turns a text into the
// stream the BBS stores, `unpack` turns a stream back into its text. Both read all of standard
// input first and write standard output only once it is complete, so a failure leaves standard
// output empty and puts one line on standard error.
#pragma once

#include "tools/command.hpp"

namespace vornak::tools {

// A text of up to LONGEST_TEXT bytes to its stream.
int pack_command(const Arguments& arguments);

// A stream to its text of up to LONGEST_TEXT bytes. A stream cut before its end code, a text that
// would be longer, or an input longer than the stream of any such text is refused.
int unpack_command(const Arguments& arguments);

}  // namespace vornak::tools
