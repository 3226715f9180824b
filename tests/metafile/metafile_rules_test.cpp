// "Metafile is not valid", one rule at a time: each file below is a smallest metafile that
// loads, with exactly one thing wrong, so that each rule of the header and of the record chain
// has a file that only it rejects. A file with two faults would still be rejected with either
// rule gone and so would not show that rule at work.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/metafile/MetafileBuilders.h"
#include "ui/common/PictureMessages.h"

namespace kestrovan::test {
namespace {

constexpr std::uint32_t kEmfHeaderType = 1;
constexpr std::uint32_t kEmfEofType = 14;
constexpr std::uint32_t kEmfEofSize = 20;
constexpr std::uint32_t kEmfHeaderSize = 108;  // what EmfBuilder writes
constexpr std::size_t kEmfHeaderSizeField = 4;
constexpr std::size_t kEmfLengthField = 48;
constexpr std::size_t kEmfDescriptionFields = 60;  // characters, then where they are
constexpr std::size_t kWmfTypeField = 22;
constexpr std::size_t kWmfHeaderWordsField = 24;
constexpr std::size_t kWmfLengthField = 28;  // in 16-bit words, the standard header included

// An end-of-file record that says it is `size` bytes long; it is always 20 bytes long.
std::vector<std::uint8_t> EmfEof(std::uint32_t size = kEmfEofSize) {
    Bytes record;
    record.U32(kEmfEofType).U32(size).U32(0).U32(16).U32(kEmfEofSize);
    return record.data();
}

// A record's type and size, with nothing after them.
std::vector<std::uint8_t> EmfRecordHeader(std::uint32_t type, std::uint32_t size) {
    Bytes record;
    record.U32(type).U32(size);
    return record.data();
}

std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> first,
                                 const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An enhanced metafile: EmfBuilder's header, cut or padded with zeros to `headerSize` bytes and
// saying so, then `records`; its length field counts every byte.
std::vector<std::uint8_t> Emf(const std::vector<std::uint8_t>& records,
                              std::uint32_t headerSize = kEmfHeaderSize) {
    Bytes file;
    file.Append(EmfBuilder().Build(false));
    file.data().resize(headerSize);
    file.Append(records);
    file.Patch32(kEmfHeaderSizeField, headerSize);
    file.Patch32(kEmfLengthField, static_cast<std::uint32_t>(file.size()));
    return file.data();
}

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint32_t value) {
    Bytes file;
    file.Append(bytes);
    file.Patch32(at, value);
    return file.data();
}

std::vector<std::uint8_t> Patched16(std::vector<std::uint8_t> bytes, std::size_t at,
                                    std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return bytes;
}

// A placeable metafile record: its length in 16-bit words and its function, no parameters.
std::vector<std::uint8_t> WmfRecord(std::uint32_t words, std::uint16_t function) {
    Bytes record;
    record.U32(words).U16(function);
    return record.data();
}

constexpr std::uint16_t kWmfEofFunction = 0;

struct BrokenRule {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const BrokenRule& c, std::ostream* out) {
    *out << c.name;
}

std::vector<BrokenRule> BrokenRules() {
    const std::vector<std::uint8_t> emf = Emf(EmfEof());
    const std::vector<std::uint8_t> wmf = WmfBuilder().Build();
    return {
        // 84 bytes are too few for a header's fields; an end-of-file record where it says the
        // records start keeps the chain whole.
        {"EmfHeaderShorterThanAHeader", Emf(EmfRecordHeader(kEmfEofType, 8), 84)},
        {"EmfHeaderSizeNotAMultipleOfFour", Emf(EmfEof(), 110)},
        {"EmfDescriptionPastTheEnd",
         Patched(Patched(emf, kEmfDescriptionFields, 2), kEmfDescriptionFields + 4, 200)},
        {"EmfWithoutASize", EmfBuilder(0).Build()},
        {"EmfRecordSizeZero", Emf(EmfEof(0))},
        {"EmfRecordSizeNotAMultipleOfFour", Emf(EmfEof(18))},
        {"EmfRecordPastTheEnd", Emf(EmfEof(24))},
        {"EmfSecondHeader", Emf(Joined(EmfRecordHeader(kEmfHeaderType, 8), EmfEof()))},
        {"EmfWithoutEndOfFile", Emf({})},
        {"WmfBadChecksum", WmfBuilder().Build(false)},
        {"WmfUnknownType", Patched16(wmf, kWmfTypeField, 3)},
        {"WmfHeaderOfAnotherLength", Patched16(wmf, kWmfHeaderWordsField, 10)},
        {"WmfLengthShorterThanItsHeader", Patched(wmf, kWmfLengthField, 8)},
        {"WmfWithoutASize", WmfBuilder(0).Build()},
        {"WmfRecordSizeZero", WmfBuilder().Raw(WmfRecord(0, kWmfEofFunction)).Build()},
        {"WmfRecordPastTheEnd", WmfBuilder().Raw(WmfRecord(0xFFFF, kWmfEofFunction)).Build()},
    };
}

// The files the rows break, whole: each loads.
TEST(MetafileRulesBase, TheUnbrokenFilesLoad) {
    for (const std::vector<std::uint8_t>& bytes : {Emf(EmfEof()), WmfBuilder().Build()}) {
        const PictureResult result = Read(bytes);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
    }
}

class MetafileRules : public ::testing::TestWithParam<BrokenRule> {};

TEST_P(MetafileRules, EachRejectsOnItsOwn) {
    const PictureResult result = Read(GetParam().bytes);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error.toStdString(), messages::kMetafileNotValid.toStdString());
}

INSTANTIATE_TEST_SUITE_P(OneBroken, MetafileRules, ::testing::ValuesIn(BrokenRules()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrovan::test
