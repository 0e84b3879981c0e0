// Tests of the VXI-11 core messages: call record bytes, client IDs, fill, reply parsers, texts.
#include "lan/ModuleVXI.h"

#include "lan/ModuleRPC.h"

#include "DebugCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace ModuleVXI;
using TestSupport::Buf;
using TestSupport::Hex;
using TestSupport::Word;

namespace {

// The call header of the core channel behind the mark and the XID, up to the procedure number.
const char* const kCoreCall = "00000000 00000002 000607AF 00000001";
// Credential and verifier of the call, each as flavour 0 and body length 0, so the procedure's
// parameters start right behind these 16 bytes.
const char* const kAuthNone = "00000000 00000000 00000000 00000000";

// %1 takes the received size and %2 the least size accepted. The expected lines are compared as
// whole texts, so a changed wording in the module breaks these tests.
const QString kTooSmall = "ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist zu klein: %1 "
                          "Bytes - erwartet wurde mindestens: %2";
// The description of the code and its value as hex follow this prefix. A negative code shows its
// 32-bit pattern, so -1 ends in 0xFFFFFFFF.
const QString kVXIError = "ModuleVXI.CheckDataVXI_ErrorCode: Ein VXI-Fehler ist aufgetreten: ";

// The fill brings a length up to the next multiple of 4: 5 needs 3 bytes, 7 needs 1, 8 needs none.
// Negative lengths give no fill, and lengths beyond 32 bits are accepted.
TEST(ModuleVXITest, FillCounts) {
    const qint64 lengths[] = {-1, 0, 1, 2, 3, 4, 5, 7, 8, 2147483647, 4294967297};
    // Each count belongs to the length at the same index. The loop runs over lengths, so both
    // arrays must grow together.
    const qint32 counts[] = {0, 0, 3, 2, 1, 0, 3, 1, 0, 1, 3};
    for (size_t i = 0; i < std::size(lengths); ++i) {
        EXPECT_EQ(FillBytesVXICount(lengths[i]), counts[i]) << lengths[i];
        EXPECT_EQ(FillBytesVXI(lengths[i]), QByteArray(counts[i], '\0')) << lengths[i];
    }
}

TEST(ModuleVXITest, ClientIDsStayInRangeAndVary) {
    // A nonzero ID passes through unchanged, even above the range that random IDs keep to.
    EXPECT_EQ(CreateVXI_ClientID(7), 7u);
    EXPECT_EQ(CreateVXI_ClientID(0xFFFFFFFFu), 0xFFFFFFFFu);
    std::set<quint32> seen;
    for (int i = 0; i < 2000; ++i) {
        const quint32 id = CreateVXI_ClientID(0);
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, 2147483647u);
        seen.insert(id);
    }
    // Among 2000 draws from about 2^31 values a repeat is already rare, so the slack of ten keeps
    // chance from failing the test while a narrow or constant source still does.
    EXPECT_GT(seen.size(), 1990u);
}

TEST(ModuleVXITest, ThreadedClientIDsAndXIDsStayInRange) {
    // One list per thread, all created before the first thread starts. The captured references
    // stay valid, and no lock is needed because no two threads write to the same list.
    std::vector<std::vector<quint32>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& values : drawn) {
        threads.emplace_back([&values] {
            for (int i = 0; i < 500; ++i) {
                quint32 xid = 0;
                // Client ID 0 asks for a random one, which lands in the first four parameter bytes
                // and is read back from there.
                const QByteArray parms = CreateDataVXI_CreateLink(0, false, 0, "inst0");
                // Only the XID written to the reference argument matters here; the record itself
                // is dropped.
                CreateDataRPC_VXIDestroyLink(xid, 1);
                values.push_back(qFromBigEndian<quint32>(parms.constData()));
                values.push_back(xid);
            }
        });
    }
    // The lists may be read only after every thread has ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<quint32> seen;
    for (const auto& values : drawn) {
        for (quint32 value : values) {
            ASSERT_GE(value, 1u);
            ASSERT_LE(value, 2147483647u);
            seen.insert(value);
        }
    }
    // Four threads draw 500 client IDs and 500 XIDs each, 4000 values in all. If the threads
    // repeated one another's sequence, at most 1000 different values would remain.
    EXPECT_GT(seen.size(), 3950u);
}

TEST(ModuleVXITest, CreateLinkInst0IsTheHandWrittenRecord) {
    quint32 xid = 0;
    const QByteArray record = CreateDataRPC_VXICreateLink(xid, 0x01020304, false, 0, "inst0");
    // The mark holds the last-fragment bit and the length behind it: 40 bytes of call header plus
    // 24 of parameters make 64, or 0x40. The XID is random, so the expected bytes take it from the
    // call's output.
    const QByteArray expected = Hex("80000040") + Word(xid) + Hex(kCoreCall) + Hex("0000000A") +
                                Hex(kAuthNone) +
                                Hex("01020304 00000000 00000000 00000005 696E7374 30000000");
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.size(), 68);

    // A client ID of 0 is replaced by a random one; the rest stays.
    const QByteArray parms = CreateDataVXI_CreateLink(0, false, 0, "inst0");
    ASSERT_EQ(parms.size(), 24);
    const quint32 clientId = qFromBigEndian<quint32>(parms.constData());
    EXPECT_GE(clientId, 1u);
    EXPECT_LE(clientId, 2147483647u);
    EXPECT_EQ(parms.mid(4), Hex("00000000 00000000 00000005 696E7374 30000000"));

    // The lock flag becomes a full word of 1, and an empty device name leaves just its length word
    // of 0, without fill.
    EXPECT_EQ(CreateDataVXI_CreateLink(9, true, 0x1388, ""),
              Hex("00000009 00000001 00001388 00000000"));
}

TEST(ModuleVXITest, DeviceWriteIsTheHandWrittenRecord) {
    quint32 xid = 0;
    const QByteArray data("*IDN?\n");
    // The arguments come in the order flags 8, lock timeout 5, I/O timeout 6000, but the wire
    // carries the I/O timeout first (0x1770), then the lock timeout, then the flags. The six data
    // bytes get two bytes of fill, so the parameters take 28 bytes and the mark says 40 + 28 = 68,
    // or 0x44.
    const QByteArray record = CreateDataRPC_VXIDeviceWrite(xid, 0x11223344, data, 8, 5, 6000);
    const QByteArray expected =
        Hex("80000044") + Word(xid) + Hex(kCoreCall) + Hex("0000000B") + Hex(kAuthNone) +
        Hex("11223344 00001770 00000005 00000008 00000006 2A49444E 3F0A0000");
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.size(), 72);
    // Offset 44 skips the mark of 4 bytes and the call header of 40, which leaves the bare
    // parameters.
    EXPECT_EQ(CreateDataVXI_DeviceWrite(0x11223344, data, 8, 5, 6000), expected.mid(44));

    // Eight data bytes end on a word boundary and get no fill; empty data, checked next, ends with
    // the length word 0.
    EXPECT_EQ(CreateDataVXI_DeviceWrite(1, "ABCDEFGH", 0, 0, 0),
              Hex("00000001 00000000 00000000 00000000 00000008 41424344 45464748"));
    EXPECT_EQ(CreateDataVXI_DeviceWrite(1, {}, 8, 0, 0),
              Hex("00000001 00000000 00000000 00000008 00000000"));
}

TEST(ModuleVXITest, DestroyLinkIsTheHandWrittenRecord) {
    quint32 xid = 0;
    const QByteArray record = CreateDataRPC_VXIDestroyLink(xid, 0x11223344);
    // The link ID is the only parameter, so the mark counts 40 + 4 = 44 bytes, or 0x2C.
    EXPECT_EQ(record, Hex("8000002C") + Word(xid) + Hex(kCoreCall) + Hex("00000017") +
                          Hex(kAuthNone) + Hex("11223344"));
    EXPECT_EQ(record.size(), 48);
}

TEST(ModuleVXITest, OtherRecordsCarryProcedureAndWireOrder) {
    struct Case {
        const char* name;
        // Builds the complete record and hands back the XID it drew, which the expected bytes
        // need.
        std::function<QByteArray(quint32&)> build;
        const char* proc;
        const char* parms;
    };
    // The argument values differ within each case, so two swapped fields would show. In
    // device_read the size 120000 is followed on the wire by the I/O timeout, the lock timeout,
    // the flags and the termination character, although the timeouts are passed last.
    const Case cases[] = {
        {"device_read",
         [](quint32& x) { return CreateDataRPC_VXIDeviceRead(x, 1, 120000, 0x80, 10, 5, 6000); },
         "0000000C", "00000001 0001D4C0 00001770 00000005 00000080 0000000A"},
        {"device_clear", [](quint32& x) { return CreateDataRPC_VXIDeviceClear(x, 2, 8, 5, 6000); },
         "0000000F", "00000002 00000008 00000005 00001770"},
        {"device_local", [](quint32& x) { return CreateDataRPC_VXIDeviceLocal(x, 3, 8, 5, 6000); },
         "00000011", "00000003 00000008 00000005 00001770"},
        {"device_lock", [](quint32& x) { return CreateDataRPC_VXIDeviceLock(x, 4, 1, 5); },
         "00000012", "00000004 00000001 00000005"},
        {"device_unlock", [](quint32& x) { return CreateDataRPC_VXIDeviceUnlock(x, 5); },
         "00000013", "00000005"},
    };
    for (const Case& c : cases) {
        quint32 xid = 0;
        const QByteArray record = c.build(xid);
        const QByteArray message =
            Word(xid) + Hex(kCoreCall) + Hex(c.proc) + Hex(kAuthNone) + Hex(c.parms);
        // The length in the mark leaves out the mark itself: device_unlock has a 44-byte message
        // and so starts with 0x8000002C.
        EXPECT_EQ(record, Word(0x80000000u | static_cast<quint32>(message.size())) + message)
            << c.name;
        EXPECT_GE(xid, 1u) << c.name;
        EXPECT_LE(xid, 2147483647u) << c.name;
        // A second build must draw a new XID, because a reply is matched to its call by that
        // number.
        quint32 nextXid = 0;
        c.build(nextXid);
        EXPECT_NE(nextXid, xid) << c.name;
    }
    // Arguments numbered 1 to 6 make the reordering visible: the wire carries 1, 2, 6, 5, 3, 4.
    EXPECT_EQ(CreateDataVXI_DeviceRead(1, 2, 3, 4, 5, 6),
              Hex("00000001 00000002 00000006 00000005 00000003 00000004"));
    EXPECT_EQ(CreateDataVXI_DeviceGeneric(1, 2, 3, 4), Hex("00000001 00000002 00000003 00000004"));
    EXPECT_EQ(CreateDataVXI_DeviceLock(1, 2, 3), Hex("00000001 00000002 00000003"));
    EXPECT_EQ(CreateDataVXI_DeviceUnlock(7), Hex("00000007"));
    EXPECT_EQ(CreateDataVXI_DestroyLink(7), Hex("00000007"));
}

TEST(ModuleVXITest, RecordImagesAndEndianSwap) {
    StructVXIDeviceReadResp resp;
    resp.error = -2;
    resp.reason = 4;
    resp.dataLength = 0x01020304;
    // Without the swap the image has the most significant byte first, as on the wire; with it the
    // bytes of each field are reversed, but the fields keep their order.
    EXPECT_EQ(resp.StringValue(false), Hex("FFFFFFFE 00000004 01020304"));
    EXPECT_EQ(resp.StringValue(true), Hex("FEFFFFFF 04000000 04030201"));
    EXPECT_EQ(resp.EndianSwap().dataLength, 0x04030201);
    // EndianSwap changes the object itself besides returning it, so the earlier fields are swapped
    // now as well: -2 has become 0xFEFFFFFF.
    EXPECT_EQ(resp.error, static_cast<qint32>(0xFEFFFFFFu));
    // The second argument is the offset from 0 at which the record starts; 1 skips the leading AA
    // byte.
    const auto read =
        StructVXIDeviceReadResp::FromStringValue(Hex("AA FFFFFFFE 00000004 01020304"), 1);
    EXPECT_EQ(read.error, -2);
    EXPECT_EQ(read.reason, 4u);
    EXPECT_EQ(read.dataLength, 0x01020304);
}

// One reply with the parser's expected result, outputs and complete list of debug error lines; an
// empty list means that nothing may be logged.
struct CreateLinkCase {
    const char* name;
    QByteArray reply; // null: absent
    bool ok;
    qint32 error; // -99: left as the caller set it
    bool values;  // lid, abortPort, maxRecvSize written
    QStringList lines;
};

TEST(ModuleVXITest, CreateLinkReply) {
    // The four words are error 0, link ID 0x11, abort port 0x22 and maximum receive size 0x400.
    const QByteArray good = Hex("00000000 00000011 00000022 00000400");
    // The cases follow the order of the checks. The reply must exist and hold 4 bytes for the
    // error code, a nonzero code ends the parsing, and only then must the size be exactly 16. So a
    // 4-byte reply with error -1 reports the error and not its size.
    const CreateLinkCase cases[] = {
        {"16 bytes", good, true, 0, true, {}},
        {"20 bytes",
         good + Hex("00000000"),
         false,
         0,
         false,
         {"ModuleVXI.GetDataVXI_CreateLink: Die Größe der empfangenen VXI-Daten stimmt nicht - "
          "VXI: 20 - erwartet: 16"}},
        {"12 bytes",
         good.left(12),
         false,
         0,
         false,
         {"ModuleVXI.GetDataVXI_CreateLink: Die Größe der empfangenen VXI-Daten stimmt nicht - "
          "VXI: 12 - erwartet: 16"}},
        {"error 3",
         Hex("00000003") + good.mid(4),
         false,
         3,
         false,
         {kVXIError + "Device Not Accessible (3) 0x3"}},
        {"error -1", Hex("FFFFFFFF"), false, -1, false, {kVXIError + "(Unknown) (-1) 0xFFFFFFFF"}},
        {"3 bytes", Hex("000000"), false, -99, false, {kTooSmall.arg(3).arg(4)}},
        {"absent",
         QByteArray(),
         false,
         -99,
         false,
         {"ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist Nil."}},
    };
    for (const CreateLinkCase& c : cases) {
        // -99 is no code used in the replies, so it shows whether the parser wrote to error at
        // all. The values 1, 2 and 3 below do the same for the other outputs.
        auto error = static_cast<EnumVXIErrorCode>(-99);
        quint32 lid = 1;
        quint32 abortPort = 2;
        quint32 maxRecvSize = 3;
        bool ok = false;
        const QStringList lines = TestSupport::DebugErrorLines([&] {
            // A null QByteArray stands for a missing reply and is passed as a null pointer, which
            // is a different case from a reply that is too short.
            ok = GetDataVXI_CreateLink(c.reply.isNull() ? nullptr : Buf(c.reply), error, lid,
                                       abortPort, maxRecvSize);
        });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(static_cast<qint32>(error), c.error) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        if (c.values) {
            EXPECT_EQ(lid, 0x11u);
            EXPECT_EQ(abortPort, 0x22u);
            EXPECT_EQ(maxRecvSize, 0x400u);
        } else {
            EXPECT_EQ(lid, 1u) << c.name;
            EXPECT_EQ(abortPort, 2u) << c.name;
            EXPECT_EQ(maxRecvSize, 3u) << c.name;
        }
    }
}

TEST(ModuleVXITest, DeviceWriteReply) {
    auto error = static_cast<EnumVXIErrorCode>(-99);
    quint32 size = 5;
    QStringList lines = TestSupport::DebugErrorLines(
        [&] { EXPECT_TRUE(GetDataVXI_DeviceWrite(Buf(Hex("00000000 00000007")), error, size)); });
    EXPECT_EQ(error, EnumVXIErrorCode::NoError);
    EXPECT_EQ(size, 7u);
    EXPECT_TRUE(lines.isEmpty());

    // Set back to 5 so that the 7 from the successful call cannot hide a write by the failing one.
    size = 5;
    lines = TestSupport::DebugErrorLines(
        [&] { EXPECT_FALSE(GetDataVXI_DeviceWrite(Buf(Hex("00000011 00000007")), error, size)); });
    EXPECT_EQ(error, EnumVXIErrorCode::IOError);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(lines, QStringList({kVXIError + "IO Error (17) 0x11"}));

    // The error code is read before the size is checked. Four zero bytes therefore yield NoError
    // and still a failed call, so callers must look at the return value and not at error alone.
    lines = TestSupport::DebugErrorLines(
        [&] { EXPECT_FALSE(GetDataVXI_DeviceWrite(Buf(Hex("00000000")), error, size)); });
    EXPECT_EQ(error, EnumVXIErrorCode::NoError);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(lines, QStringList({"ModuleVXI.GetDataVXI_DeviceWrite: Die Größe der empfangenen "
                                  "VXI-Daten stimmt nicht - VXI: 4 - erwartet: 8"}));
}

// One device_read reply with the outputs expected after parsing. Failed replies can still set some
// outputs, depending on how far the parser got.
struct DeviceReadCase {
    const char* name;
    QByteArray reply;
    bool ok;
    qint32 error;    // -99: untouched
    quint32 reason;  // 99: untouched
    qint32 length;   // -99: untouched
    QByteArray data; // "untouched": left as the caller set it
    QStringList lines;
};

TEST(ModuleVXITest, DeviceReadReply) {
    // The expected size is 12 bytes of header plus the data and its fill, so 5 data bytes need 12
    // + 5 + 3 = 20.
    const QString sizeLine = "ModuleVXI.GetDataVXI_DeviceRead: Die Größe der empfangenen "
                             "VXI-Daten stimmt nicht - VXI: %1 - erwartet: %2";
    const QString emptyLine =
        "ModuleVXI.GetDataVXI_DeviceRead: Die Größe der empfangenen VXI-Daten ist 0.";
    const QString bigLine = "ModuleVXI.GetDataVXI_DeviceRead: Die Größe der empfangenen "
                            "VXI-Daten ist zu groß: %1 - erlaubt sind höchstens: 34000000";
    const QByteArray untouched("untouched");
    // A reply passes the error code, the 12-byte header, the length's range and finally the exact
    // total size. Reason and length are written once the header is complete, even if the length is
    // then refused, whereas data changes only on success. The upper bound is tested before the
    // total size, so a length of 2147483647 is reported as too large and not as a size mismatch.
    const DeviceReadCase cases[] = {
        {"5 bytes with fill",
         Hex("00000000 00000004 00000005 3132333435 000000"),
         true,
         0,
         4,
         5,
         "12345",
         {}},
        {"4 bytes, no fill", Hex("00000000 00000001 00000004 41424344"), true, 0, 1, 4, "ABCD", {}},
        {"5 bytes without fill",
         Hex("00000000 00000004 00000005 3132333435"),
         false,
         0,
         4,
         5,
         untouched,
         {sizeLine.arg(17).arg(20)}},
        {"fill plus extra bytes",
         Hex("00000000 00000004 00000001 41000000 00000000"),
         false,
         0,
         4,
         1,
         untouched,
         {sizeLine.arg(20).arg(16)}},
        {"length 0", Hex("00000000 00000004 00000000"), false, 0, 4, 0, untouched, {emptyLine}},
        {"length negative",
         Hex("00000000 00000004 80000000"),
         false,
         0,
         4,
         -2147483647 - 1,
         untouched,
         {emptyLine}},
        {"length at the Int32 top",
         Hex("00000000 00000004 7FFFFFFF 41424344"),
         false,
         0,
         4,
         2147483647,
         untouched,
         {bigLine.arg(2147483647)}},
        {"length just over the bound",
         Hex("00000000 00000004 0206CC81"),
         false,
         0,
         4,
         34000001,
         untouched,
         {bigLine.arg(34000001)}},
        {"length larger than the reply",
         Hex("00000000 00000004 00010000 41424344"),
         false,
         0,
         4,
         65536,
         untouched,
         {sizeLine.arg(16).arg(65548)}},
        {"8 bytes",
         Hex("00000000 00000004"),
         false,
         0,
         99,
         -99,
         untouched,
         {kTooSmall.arg(8).arg(12)}},
        {"4 bytes", Hex("00000000"), false, 0, 99, -99, untouched, {kTooSmall.arg(4).arg(12)}},
        {"error 15",
         Hex("0000000F 00000004 00000001 41000000"),
         false,
         15,
         99,
         -99,
         untouched,
         {kVXIError + "IO Time Out (15) 0xF"}},
        {"3 bytes", Hex("000000"), false, -99, 99, -99, untouched, {kTooSmall.arg(3).arg(4)}},
    };
    for (const DeviceReadCase& c : cases) {
        auto error = static_cast<EnumVXIErrorCode>(-99);
        // Starts with a buffer of its own, so a failing parser must neither replace nor clear it.
        auto data = Buf(untouched);
        quint32 reason = 99;
        qint32 length = -99;
        bool ok = false;
        const QStringList lines = TestSupport::DebugErrorLines(
            [&] { ok = GetDataVXI_DeviceRead(Buf(c.reply), error, data, reason, length); });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(static_cast<qint32>(error), c.error) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        // Ends the test here if the pointer is null, because the next check dereferences it.
        ASSERT_TRUE(data) << c.name;
        EXPECT_EQ(*data, c.data) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ModuleVXITest, ErrorOnlyReplies) {
    using Parser = bool (*)(const std::shared_ptr<QByteArray>&, EnumVXIErrorCode&);
    // These replies consist of the error code alone, so all six functions share one signature and
    // must behave alike.
    const Parser parsers[] = {GetDataVXI_DeviceClear, GetDataVXI_DeviceLocal,
                              GetDataVXI_DeviceLock,  GetDataVXI_DeviceUnlock,
                              GetDataVXI_DestroyLink, CheckDataVXI_ErrorCode};
    for (Parser parse : parsers) {
        auto error = static_cast<EnumVXIErrorCode>(-99);
        EXPECT_TRUE(parse(Buf(Hex("00000000")), error));
        EXPECT_EQ(error, EnumVXIErrorCode::NoError);
        error = static_cast<EnumVXIErrorCode>(-99);
        // Bytes behind the error code are ignored here, while the parsers for replies with more
        // fields insist on an exact size.
        EXPECT_TRUE(parse(Buf(Hex("00000000 DEADBEEF")), error));
        EXPECT_EQ(error, EnumVXIErrorCode::NoError);
        const QStringList lines =
            TestSupport::DebugErrorLines([&] { EXPECT_FALSE(parse(Buf(Hex("0000000B")), error)); });
        EXPECT_EQ(error, EnumVXIErrorCode::DeviceLockedByAnotherLink);
        EXPECT_EQ(lines, QStringList({kVXIError + "Device Locked By Another Link (11) 0xB"}));
        // Neither a short nor a missing reply may touch error, so one reset serves both calls.
        error = static_cast<EnumVXIErrorCode>(-99);
        EXPECT_FALSE(parse(Buf(Hex("000000")), error));
        EXPECT_FALSE(parse(nullptr, error));
        EXPECT_EQ(static_cast<qint32>(error), -99);
    }
}

TEST(ModuleVXITest, ErrorTexts) {
    // Gaps between the defined codes, such as 2 and 7, and values outside them, such as 30 and -5,
    // give "(Unknown)" with the number in decimal.
    const std::pair<qint32, const char*> cases[] = {
        {0, "No Error (0)"},
        {1, "Syntax Error (1)"},
        {2, "(Unknown) (2)"},
        {3, "Device Not Accessible (3)"},
        {4, "Invalid Link Identifier (4)"},
        {5, "Parameter Error (5)"},
        {6, "Channel Not Established (6)"},
        {7, "(Unknown) (7)"},
        {8, "Operation Not Supported (8)"},
        {9, "Out Of Resources (9)"},
        {11, "Device Locked By Another Link (11)"},
        {12, "No Lock Held By This Link (12)"},
        {15, "IO Time Out (15)"},
        {17, "IO Error (17)"},
        {21, "Invalid Address (21)"},
        {23, "Abort (23)"},
        {29, "Channel Already Established (29)"},
        {30, "(Unknown) (30)"},
        {-5, "(Unknown) (-5)"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(GetDescriptionVXI_ErrorCode(static_cast<EnumVXIErrorCode>(code)),
                  QString::fromLatin1(text));
    }
}

} // namespace

namespace {

// A device_read answer goes from the reply record to the caller without a copy of its own: the
// result body and the answer bytes are views of the record, which they keep alive.
TEST(ModuleVXITest, DeviceReadAnswerIsAViewOfTheReplyRecord) {
    const QByteArray answer = "ZELVO,RTB2004,42,1.0\n";
    // Six words of an accepted, successful RPC reply come first, followed by error 0 and reason 4.
    // The length word, the 21 answer bytes and 3 bytes of fill complete the device_read result.
    const QByteArray message = TestSupport::Hex("12345678 00000001 00000000 00000000 00000000 "
                                                "00000000 00000000 00000004") +
                               TestSupport::Word(static_cast<quint32>(answer.size())) + answer +
                               QByteArray(FillBytesVXICount(answer.size()), '\0');
    auto record = TestSupport::Buf(ModuleRPC::CreateDataRPC_RecordMark(message, true));
    std::shared_ptr<QByteArray> body;
    bool lastFragment = false;
    QString errorText;
    ASSERT_TRUE(
        ModuleRPC::GetDataRPC_ReplyData(record, 0x12345678u, body, lastFragment, errorText));
    // Equal addresses prove that nothing was copied: the body starts behind the 4-byte mark and
    // the 24-byte reply header.
    EXPECT_EQ(body->constData(), record->constData() + 4 + 24);
    EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
    std::shared_ptr<QByteArray> data;
    quint32 reason = 0;
    qint32 length = 0;
    ASSERT_TRUE(GetDataVXI_DeviceRead(body, error, data, reason, length));
    // The answer lies another 12 bytes on, behind the error, reason and length words.
    EXPECT_EQ(data->constData(), record->constData() + 4 + 24 + 12);
    EXPECT_EQ(reason, kVXIReasonEnd);
    // The views outlive every other holder of the record.
    record.reset();
    body.reset();
    // Only data still holds on to the record's memory at this point, so the bytes must have been
    // kept alive through it.
    EXPECT_EQ(*data, answer);
}

} // namespace
