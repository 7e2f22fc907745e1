// Fuzzes the text import's line parser: arbitrary bytes as LineBuffer (cut to
// 255 characters as ReadTextLine does), parsed into an essay and a project
// record. Every length byte must stay within its field's capacity, the texts
// must come from the line, and the record must be live.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/records.h"
#include "textconv/textconv.h"

namespace {

template <size_t N>
void CheckText(const uint8_t (&field)[N]) {
    if (field[0] > N - 1) abort();
    if (textconv::LineBuffer.find(records::GetText(field)) == std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    textconv::LineBuffer.assign(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
    textconv::ParseRecordLine(records::FileKind::Essays);
    const records::EssayRecord& e = records::EssayBuffer;
    CheckText(e.FileName);
    CheckText(e.Author);
    CheckText(e.Topic);
    CheckText(e.TargetUrl);
    if (records::IsMarked(e.DeleteMark)) abort();
    textconv::ParseRecordLine(records::FileKind::Projects);
    CheckText(records::ProjectBuffer.Name);
    if (records::IsMarked(records::ProjectBuffer.DeleteMark)) abort();
    return 0;
}
