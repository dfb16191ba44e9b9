// The companion tool's filters over the BBS's text compression: `pack` turns a text into the
// stream the BBS stores, `unpack` turns a stream back into its text. Both read all of their input
// first and write their output only once it is complete, so a failure leaves standard output
// empty and puts one line on err.
#pragma once

#include <cstdio>

namespace vornak {

// A text of up to 65535 bytes (a message text's length is a 16-bit count) to its stream.
int run_pack(std::FILE* in, std::FILE* out, std::FILE* err);

// A stream to its text of up to 65535 bytes. A stream cut before its end code, a text that would
// be longer, or an input longer than the stream of any such text is refused.
int run_unpack(std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace vornak
