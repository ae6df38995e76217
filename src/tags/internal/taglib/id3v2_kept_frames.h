// Internal to the tags module (TagLib types): frames of the primary ID3v2 tag whose value the tag
// library's own reading changes, put back into its tag as they are stored before it saves, so
// that the save keeps them and every reader reads them as before: a genre whose references and
// refinements it parses ("(Live) Rock" read as " Rock", "((Foo) Bar" as " Bar", "(255)",
// "(Hip Hop)" and "()" as nothing, the values ["(Live)", "Rock"] as "Rock", "(RX)" as "RX"), and
// a podcast's feed URL (WFED), which it misreads as text. A frame the edit names is the edit's.
// Blocking; one thread at a time.
#pragma once

#include <taglib/tag.h>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/items/items_kept.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

// `primary` is the tag library's primary tag of the file `stream` reads (an ID3v2 tag for the
// types that keep one; anything else is left alone). Errors: the system's text when a read fails.
Status keep_misread_frames(FileType type, const EditStream& stream, TagLib::Tag* primary,
                           const NamedItems& named);

}  // namespace vedided::tags::internal
