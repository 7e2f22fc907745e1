// Fuzzes the fields taken from an essay's page: any bytes (broken markup,
// any character set, binary garbage) give, for Topic and Author, either no
// text or a text of 1 to the field's capacity characters, all printable code
// page 437 (no control byte), with no blank at either end and no two blanks
// together; a text too long for its field was cut, and only then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/records.h"
#include "roadmap/fill.h"

namespace {

void Check(const roadmap::FieldText& field, size_t capacity) {
    if (field.outcome != roadmap::FieldOutcome::Filled) {
        if (!field.cp437.empty()) abort();
        return;
    }
    const std::string& t = field.cp437;
    if (t.empty() || t.size() > capacity) abort();
    if (t.front() == ' ' || t.back() == ' ' || t.find("  ") != std::string::npos) abort();
    for (char c : t) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const roadmap::PageFacts facts = roadmap::FactsOfPage(bytes);
    Check(facts.topic, sizeof(records::EssayRecord::Topic) - 1);
    Check(facts.author, sizeof(records::EssayRecord::Author) - 1);
    // The bytes themselves as a page's text, in a field of a size they choose.
    const size_t capacity = 1 + size % 60;
    const roadmap::FieldText direct = roadmap::FieldFromPage(bytes, capacity);
    Check(direct, capacity);
    if (direct.outcome == roadmap::FieldOutcome::Filled && !direct.cut &&
        roadmap::FieldFromPage(bytes, 1000).cp437 != direct.cp437)
        abort();  // not cut, yet shorter than the whole
    return 0;
}
