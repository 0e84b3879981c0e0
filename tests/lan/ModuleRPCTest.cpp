// Tests of the ONC RPC messages: GETPORT call bytes, XIDs, the reply checks and the descriptions.
#include "lan/ModuleRPC.h"

#include "DebugCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace ModuleRPC;
using TestSupport::Buf;
using TestSupport::Hex;
using TestSupport::Word;

namespace {

// Reply pieces, XID 12 34 56 78.
const QByteArray kReplyHead = Hex("12345678 00000001");
// The four words after the head are reply state 0 (accepted), verifier flavour 0, verifier length
// 0 and accept state 0 (success). That makes 24 bytes, the smallest accepted reply, with results
// starting right behind it.
const QByteArray kAccepted = kReplyHead + Hex("00000000 00000000 00000000 00000000");
// 0x400 is port 1024; with it the reply has 28 bytes, the least that the GETPORT check takes.
const QByteArray kGetPort1024 = kAccepted + Hex("00000400");
// Reply state 1 (denied), reject state 0 (RPC mismatch), then the lowest and highest version, both
// 2.
const QByteArray kDeniedMismatch = kReplyHead + Hex("00000001 00000000 00000002 00000002");

// Puts the TCP record mark in front: the top bit says last fragment, the rest is the size without
// the mark itself. A message of 28 bytes gets 8000001C.
QByteArray Marked(const QByteArray& message) {
    return Word(0x80000000u | static_cast<quint32>(message.size())) + message;
}

// The texts are compared word for word, so a changed message in the module must be changed here
// too. The first placeholder is the size found, the second the size required.
const QString kTooSmall = "ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist zu klein: %1 "
                          "Bytes - erwartet wurde mindestens: %2";
const QString kRejected = "ModuleRPC.CheckDataRPC_ReplyRejected: ";

TEST(ModuleRPCTest, GetPortCallIsTheHandWrittenRecord) {
    quint32 xid = 0;
    const QByteArray tcp = CreateDataRPC_GetPort(xid, true, true);
    // The mark announces 0x38 = 56 bytes, 14 words: the XID, 0 for a call, RPC version 2, then
    // program 100000 (the portmapper), version 2, procedure 3 (GETPORT). Four zero words are the
    // empty credentials and verifier. The last four ask for program 0x607AF, version 1, over
    // protocol 6 (TCP), with port 0 as filler.
    const QByteArray expected = Hex("80000038") + Word(xid) +
                                Hex("00000000 00000002 000186A0 00000002 00000003"
                                    "00000000 00000000 00000000 00000000"
                                    "000607AF 00000001 00000006 00000000");
    EXPECT_EQ(tcp, expected);
    // 56 bytes of message and 4 of mark.
    EXPECT_EQ(tcp.size(), 60);

    quint32 udpXid = 0;
    // Over UDP there is no record mark, so the message starts with the XID. The XIDs differ
    // between calls, hence the separate comparison and mid(8), which skips both mark and XID of
    // the TCP form.
    const QByteArray udp = CreateDataRPC_GetPort(udpXid, false, true);
    EXPECT_EQ(udp.size(), 56);
    EXPECT_EQ(udp.left(4), Word(udpXid));
    EXPECT_EQ(udp.mid(4), expected.mid(8));

    quint32 notLastXid = 0;
    // Without the last-fragment bit the length stays the same: 80000038 becomes 00000038.
    const QByteArray notLast = CreateDataRPC_GetPort(notLastXid, true, false);
    EXPECT_EQ(notLast.left(4), Hex("00000038"));
    EXPECT_EQ(notLast.mid(8), expected.mid(8));
}

TEST(ModuleRPCTest, XIDsStayInRangeAndVary) {
    std::set<quint32> seen;
    quint32 xid = 0;
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds take the XID directly, even ones from a built message: the comma operator
        // makes the call write xid before it is read.
        const quint32 value =
            i % 2 ? CreateRPC_XID() : (CreateDataRPC_GetPort(xid, true, true), xid);
        // Zero must not come up, because the reply checks take an expected XID of 0 as "accept
        // any".
        ASSERT_GE(value, 1u);
        ASSERT_LE(value, 2147483647u);
        seen.insert(value);
    }
    // Repeats among 2000 draws from about two thousand million values are very rare, but possible;
    // the margin of 10 keeps chance from failing the test.
    EXPECT_GT(seen.size(), 1990u);
}

TEST(ModuleRPCTest, RecordImagesAndEndianSwap) {
    StructRPCPortmap portmap;
    portmap.prog = 0x01020304;
    portmap.vers = 2;
    portmap.prot = 0xA0B0C0D0;
    portmap.port = 0;
    const QByteArray big = Hex("01020304 00000002 A0B0C0D0 00000000");
    // With false the image has the most significant byte of each word first, as on the wire; with
    // true the four bytes of each word are reversed.
    EXPECT_EQ(portmap.StringValue(false), big);
    EXPECT_EQ(portmap.StringValue(true), Hex("04030201 02000000 D0C0B0A0 00000000"));
    EXPECT_EQ(portmap.prog, 0x01020304u); // the image leaves the record unchanged

    // Unlike StringValue(), EndianSwap() changes the record in place and returns it. The next line
    // reverses once more through the flag, and the two reversals cancel out.
    EXPECT_EQ(portmap.EndianSwap().prog, 0x04030201u);
    EXPECT_EQ(portmap.StringValue(true), big);
    portmap.EndianSwap();
    EXPECT_EQ(portmap.StringValue(false), big);

    // The records must have no padding, since their images go on the wire: 10, 7 and 6 words. The
    // call's 40 bytes and the 16 of StructRPCPortmap make the 56 of a GETPORT call.
    EXPECT_EQ(sizeof(StructRPCMessageCall), 40u);
    EXPECT_EQ(sizeof(StructRPCMessageReplyGetPort), 28u);
    EXPECT_EQ(sizeof(StructRPCMessageReplyRejectedRPCMismatch), 24u);
}

TEST(ModuleRPCTest, CheckDataSize) {
    // A null pointer fails even when 0 bytes are required, whereas an empty buffer passes, as it
    // does for a negative minimum. The two failures write one line each, the successes none.
    QStringList lines = TestSupport::DebugErrorLines([] {
        EXPECT_FALSE(CheckDataSize(nullptr, 0));
        EXPECT_TRUE(CheckDataSize(Buf({}), 0));
        EXPECT_TRUE(CheckDataSize(Buf({}), -5));
        EXPECT_TRUE(CheckDataSize(Buf(Hex("0102")), 2));
        EXPECT_FALSE(CheckDataSize(Buf(Hex("0102")), 3));
    });
    EXPECT_EQ(lines, QStringList({"ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist Nil.",
                                  kTooSmall.arg(2).arg(3)}));
}

struct GetPortCase {
    const char* name;
    QByteArray bytes;
    // The XID that the reply must carry; 0 switches the comparison off.
    quint32 xid;
    // Says whether bytes starts with a record mark, which is then checked against the size of the
    // rest.
    bool tcp;
    bool ok;
    // Values outside 1 to 65535 are written as well, although the check fails, so a caller has to
    // go by the returned bool and not by the port.
    qint32 port; // -7: left as the caller set it
    QStringList lines;
};

TEST(ModuleRPCTest, GetPortReplyCheckSteps) {
    const QString badPort =
        "ModuleRPC.CheckDataRPC_ReplyGetPort: Der zugewiesene Port ist nicht gültig: ";
    const QString accepted = "ModuleRPC.CheckDataRPC_ReplyAccepted: Die Anfrage wurde abgewiesen: ";
    // Verifier flavour 1 with a length of 8 and its 8 body bytes; the accept state must be looked
    // for behind the body, not at a fixed place.
    const QByteArray verifier8 = kReplyHead + Hex("00000000 00000001 00000008 AAAAAAAA BBBBBBBB");
    // XDR fills opaque data up to a multiple of 4, so a length of 5 takes up 8 bytes: five of body
    // and three zero bytes.
    const QByteArray verifier5 = kReplyHead + Hex("00000000 00000001 00000005 AAAAAAAA BB000000");
    // The checks run from the outside in, and the first failure ends them: mark and size, XID,
    // message type, reply state, accept state, port. The foreign XID row shows the order: its
    // reply is also a denial, yet just the XID is reported. In "verifier body cut short" 8 + 12 +
    // 8 + 4 = 32 bytes are there, and the port would need 36. A verifier length of FFFFFFFF is
    // compared unsigned, so it is too long and not -1.
    const GetPortCase cases[] = {
        {"tcp 1024", Marked(kGetPort1024), 0x12345678, true, true, 1024, {}},
        {"udp 1024", kGetPort1024, 0x12345678, false, true, 1024, {}},
        {"udp, bytes after the port",
         kGetPort1024 + Hex("DEADBEEF"),
         0x12345678,
         false,
         true,
         1024,
         {}},
        {"xid 0 accepts any",
         Marked(Hex("87654321") + kGetPort1024.mid(4)),
         0,
         true,
         true,
         1024,
         {}},
        {"port 0",
         Marked(kAccepted + Hex("00000000")),
         0x12345678,
         true,
         false,
         0,
         {badPort + "0 (0x0)"}},
        {"port 65536",
         kAccepted + Hex("00010000"),
         0x12345678,
         false,
         false,
         65536,
         {badPort + "65536 (0x10000)"}},
        {"port word above Int32",
         kAccepted + Hex("FFFFFFFF"),
         0x12345678,
         false,
         false,
         -1,
         {badPort + "-1 (0xFFFFFFFF)"}},
        {"mark without last-fragment bit",
         Hex("0000001C") + kGetPort1024,
         0x12345678,
         true,
         false,
         -7,
         {"ModuleRPC.CheckDataSizeRPC_GetPort: Das RPC-Fragment ist nicht das Letzte."}},
        {"mark announces 27 of 28",
         Hex("8000001B") + kGetPort1024,
         0x12345678,
         true,
         false,
         -7,
         {"ModuleRPC.CheckDataSizeTCP_RPCData: Die Größe des RPC-Fragments stimmt nicht - "
          "Angabe: 27 - vorhanden: 28"}},
        {"mark announces 2^31-1",
         Hex("FFFFFFFF") + kGetPort1024,
         0x12345678,
         true,
         false,
         -7,
         {"ModuleRPC.CheckDataSizeTCP_RPCData: Die Größe des RPC-Fragments stimmt nicht - "
          "Angabe: 2147483647 - vorhanden: 28"}},
        {"24 bytes, no port",
         Marked(kAccepted),
         0x12345678,
         true,
         false,
         -7,
         {kTooSmall.arg(24).arg(28)}},
        {"3 bytes", Hex("800000"), 0x12345678, true, false, -7, {kTooSmall.arg(3).arg(4)}},
        {"mark only", Hex("80000000"), 0x12345678, true, false, -7, {kTooSmall.arg(0).arg(12)}},
        {"absent",
         QByteArray(),
         0x12345678,
         false,
         false,
         -7,
         {"ModuleRPC.CheckDataSize: Der übergebene MemoryBlock ist Nil."}},
        {"foreign xid",
         Marked(Hex("87654321") + kDeniedMismatch.mid(4)),
         0x12345678,
         true,
         false,
         -7,
         {"ModuleRPC.CheckDataRPC_ReplyXID: Die XID stimmt nicht überein: 0x87654321 - erwartet: "
          "0x12345678"}},
        {"a call, not a reply",
         Hex("12345678 00000000") + kGetPort1024.mid(8),
         0x12345678,
         false,
         false,
         -7,
         {"ModuleRPC.CheckDataRPC_ReplyType: Die empfangenen Daten sind keine Antwort: Call (0)"}},
        {"denied, RPC mismatch 2..2",
         Marked(kDeniedMismatch),
         0x12345678,
         true,
         false,
         -7,
         {accepted + "Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: "
                      "RPCMismatch (0)",
          kRejected + "Die Anfrage wurde abgewiesen, RPCMismatch - VersionsLow: 2 - "
                      "VersionsHigh: 2"}},
        {"denied, RPC mismatch cut to 16",
         kDeniedMismatch.left(16),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: "
                      "RPCMismatch (0)",
          kTooSmall.arg(16).arg(24),
          kRejected + "Fehlerhafte Antwort, die Versionsnummern konnten nicht ermittelt werden."}},
        {"denied, auth error",
         kReplyHead + Hex("00000001 00000001 00000005"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: AuthError (1)",
          kRejected + "Die Anfrage wurde abgewiesen, AuthError: TooWeak (5)"}},
        {"denied, auth error cut to 16",
         kReplyHead + Hex("00000001 00000001"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: AuthError (1)",
          kTooSmall.arg(16).arg(20),
          kRejected + "Fehlerhafte Antwort, der AuthError konnte nicht ermittelt werden."}},
        {"denied, unknown reject state",
         kReplyHead + Hex("00000001 00000007"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: (Unknown) (7)"}},
        {"denied without reject state",
         kReplyHead + Hex("00000001"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "Denied (1)", kTooSmall.arg(12).arg(16),
          kRejected + "Fehlerhafte Antwort, der RejectState konnte nicht ermittelt werden."}},
        {"reply state 2",
         kReplyHead + Hex("00000002 00000000"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "(Unknown) (2)",
          kRejected + "Fehlerhafte Antwort, der ReplyState ist unbekannt: 0x2"}},
        {"reply state FFFFFFFF",
         kReplyHead + Hex("FFFFFFFF"),
         0x12345678,
         false,
         false,
         -7,
         {accepted + "(Unknown) (-1)",
          kRejected + "Fehlerhafte Antwort, der ReplyState ist unbekannt: 0xFFFFFFFF"}},
        {"accept state ProgUnavail",
         kReplyHead + Hex("00000000 00000000 00000000 00000001 0000006F"),
         0x12345678,
         false,
         false,
         -7,
         {"ModuleRPC.CheckDataRPC_ReplyAcceptState: Die Anfrage wurde nicht ausgeführt: "
          "ProgUnavail (1)"}},
        {"verifier with an 8-byte body",
         verifier8 + Hex("00000000 00000401"),
         0x12345678,
         false,
         true,
         1025,
         {}},
        {"verifier with a 5-byte body and fill",
         Marked(verifier5 + Hex("00000000 00000402")),
         0x12345678,
         true,
         true,
         1026,
         {}},
        {"verifier body cut short",
         verifier8 + Hex("00000000"),
         0x12345678,
         false,
         false,
         -7,
         {kTooSmall.arg(32).arg(36)}},
        {"verifier body over 400 bytes",
         kReplyHead + Hex("00000000 00000001 00000191") + QByteArray(420, '\0'),
         0x12345678,
         false,
         false,
         -7,
         {"ModuleRPC.CheckDataRPC_ReplyAcceptState: Der Verifier der Antwort ist zu lang: 401 "
          "Bytes - erlaubt sind höchstens: 400"}},
        {"verifier length FFFFFFFF",
         kReplyHead + Hex("00000000 00000001 FFFFFFFF 00000000"),
         0x12345678,
         false,
         false,
         -7,
         {"ModuleRPC.CheckDataRPC_ReplyAcceptState: Der Verifier der Antwort ist zu lang: "
          "4294967295 Bytes - erlaubt sind höchstens: 400"}},
    };
    for (const GetPortCase& c : cases) {
        // Tells null from empty: a default QByteArray() stands for a missing buffer and becomes a
        // null pointer, while an empty but non-null one would still be passed as a buffer.
        const auto data = c.bytes.isNull() ? nullptr : Buf(c.bytes);
        // No reply in the table yields -7, so finding it afterwards proves that the port was not
        // touched.
        qint32 port = -7;
        bool ok = false;
        const QStringList lines = TestSupport::DebugErrorLines(
            [&] { ok = GetDataRPC_ReplyGetPort(data, c.xid, port, c.tcp); });
        EXPECT_EQ(lines, c.lines) << c.name;
        if (data) {
            EXPECT_EQ(*data, c.bytes) << c.name; // the caller's buffer is not changed
        }
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
}

// Expected results of GetDataRPC_ReplyData(), which reports a failure twice: as errorText for the
// caller and as lines in the debug channel.
struct ReplyDataCase {
    const char* name;
    QByteArray bytes;
    bool ok;
    QString errorText; // "-": left as the caller set it
    QByteArray replyData;
    // Can be true for a failed row too: a wrong size is noticed after the mark and header have
    // been removed, so both outputs are already set by then.
    bool reached; // replyData and lastFragment written
    bool lastFragment;
    QStringList lines;
};

TEST(ModuleRPCTest, ReplyDataCheckSteps) {
    const QString size = "Die Größe der empfangenen Daten stimmt nicht mit der angegebenen Größe "
                         "überein.";
    // The first number is the size of the result data, the second the announced size less the 24
    // header bytes. A mark of 32 expects 8; a mark of 4 expects -20, so the difference has to be
    // signed.
    const QString sizeLine =
        "ModuleRPC.GetDataRPC_ReplyData: Die Größe der empfangenen Daten stimmt nicht: %1 - "
        "erwartet: %2";
    const QString header = "Der Record Marking-Header konnte nicht von den RPC-Daten entfernt "
                           "werden. Die Daten sind 'Nil' oder zu wenig.";
    // Four words as create_link returns them: error 0, link 7, abort port 0 and a maximum receive
    // size of 0x1000 = 4096. The function under test hands them on as plain bytes.
    const QByteArray result = Hex("00000000 00000007 00000000 00001000");
    // A fragment that is not the last one succeeds here and is reported through lastFragment,
    // whereas the GETPORT check refuses it. The row with a verifier body expects the same result
    // bytes as the one without, so the body must not leak into the reply data.
    const ReplyDataCase cases[] = {
        {"empty result", Hex("80000018") + kAccepted, true, "-", {}, true, true, {}},
        {"not the last fragment",
         Hex("0000001C") + kGetPort1024,
         true,
         "-",
         Hex("00000400"),
         true,
         false,
         {}},
        {"create_link result", Marked(kAccepted + result), true, "-", result, true, true, {}},
        {"mark announces 32 of 28",
         Hex("80000020") + kGetPort1024,
         false,
         size,
         Hex("00000400"),
         true,
         true,
         {sizeLine.arg(4).arg(8)}},
        {"mark below the header size",
         Hex("80000004") + kAccepted,
         false,
         size,
         {},
         true,
         true,
         {sizeLine.arg(0).arg(-20)}},
        {"verifier body is skipped",
         Marked(kReplyHead + Hex("00000000 00000001 00000004 CAFEBABE 00000000") + result),
         true,
         "-",
         result,
         true,
         true,
         {}},
        {"3 bytes", Hex("800000"), false, header, {}, false, false, {kTooSmall.arg(3).arg(4)}},
        {"foreign xid",
         Marked(Hex("0BADF00D") + kGetPort1024.mid(4)),
         false,
         "Die empfangene XID der RPC-Daten stimmt nicht mit der gesendeten XID überein.",
         {},
         false,
         false,
         {"ModuleRPC.CheckDataRPC_ReplyXID: Die XID stimmt nicht überein: 0xBADF00D - erwartet: "
          "0x12345678"}},
        {"a call",
         Marked(Hex("12345678 00000000") + kGetPort1024.mid(8)),
         false,
         "Die empfangenen RPC-Daten sind nicht vom Type 'Reply' wie erwartet wurde.",
         {},
         false,
         false,
         {"ModuleRPC.CheckDataRPC_ReplyType: Die empfangenen Daten sind keine Antwort: Call (0)"}},
        {"denied",
         Marked(kDeniedMismatch),
         false,
         "Die RPC-Anfrage wurde vom RPC-Server nicht akzeptiert.",
         {},
         false,
         false,
         {"ModuleRPC.CheckDataRPC_ReplyAccepted: Die Anfrage wurde abgewiesen: Denied (1)",
          kRejected + "Die Anfrage wurde abgewiesen, RejectState: RPCMismatch (0)",
          kRejected + "Die Anfrage wurde abgewiesen, RPCMismatch - VersionsLow: 2 - VersionsHigh: "
                      "2"}},
        {"system error",
         Marked(kReplyHead + Hex("00000000 00000000 00000000 00000005")),
         false,
         "Die RPC-Anfrage wurde vom RPC-Server nicht ausgeführt.",
         {},
         false,
         false,
         {"ModuleRPC.CheckDataRPC_ReplyAcceptState: Die Anfrage wurde nicht ausgeführt: "
          "SystemErr (5)"}},
        {"20 bytes",
         Marked(kAccepted.left(20)),
         false,
         "Die RPC-Anfrage wurde vom RPC-Server nicht ausgeführt.",
         {},
         false,
         false,
         {kTooSmall.arg(20).arg(24)}},
    };
    for (const ReplyDataCase& c : cases) {
        const auto data = Buf(c.bytes);
        std::shared_ptr<QByteArray> replyData;
        // Starts as the opposite of the expected value, so a flag that was not written is noticed
        // in the reached rows, and one that was written by mistake in the others.
        bool lastFragment = !c.lastFragment;
        QString errorText = "-";
        bool ok = false;
        const QStringList lines = TestSupport::DebugErrorLines([&] {
            ok = GetDataRPC_ReplyData(data, 0x12345678, replyData, lastFragment, errorText);
        });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(errorText, c.errorText) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        // The mark and header must be removed from a copy, since the caller still holds this
        // buffer.
        EXPECT_EQ(*data, c.bytes) << c.name;
        if (c.reached) {
            // Has to be an ASSERT, because the next line dereferences the pointer.
            ASSERT_TRUE(replyData) << c.name;
            EXPECT_EQ(*replyData, c.replyData) << c.name;
            EXPECT_EQ(lastFragment, c.lastFragment) << c.name;
        } else {
            EXPECT_FALSE(replyData) << c.name;
            EXPECT_EQ(lastFragment, !c.lastFragment) << c.name;
        }
    }

    // A null buffer is tried outside the table because the loop dereferences data after the call.
    // It gives the same text as a buffer too short for its mark.
    std::shared_ptr<QByteArray> replyData;
    bool lastFragment = false;
    QString errorText;
    EXPECT_FALSE(GetDataRPC_ReplyData(nullptr, 0, replyData, lastFragment, errorText));
    EXPECT_EQ(errorText, header);
}

TEST(ModuleRPCTest, SingleStepsWriteOnlyWhatTheyReached) {
    auto data = Buf(Hex("80000008 01020304 05060708"));
    // Shares the buffer with data, so it shows whether the bytes are changed in place. The call
    // must point data at a new array of 8 bytes and leave the old one as it was.
    const auto original = data;
    quint32 mark = 0;
    ASSERT_TRUE(DeleteDataRPC_RecordMarkingHeader(data, mark));
    // The mark comes back whole, with the last-fragment bit still set; callers have to clear it to
    // get the length 8.
    EXPECT_EQ(mark, 0x80000008u);
    EXPECT_EQ(*data, Hex("01020304 05060708"));
    EXPECT_EQ(*original, Hex("80000008 01020304 05060708"));

    auto shortData = Buf(Hex("800000"));
    const auto shortOriginal = shortData;
    // On failure neither output may change: the mark keeps its 99, and the comparison below is one
    // of pointers, so not even an equal copy is accepted.
    mark = 99;
    EXPECT_FALSE(DeleteDataRPC_RecordMarkingHeader(shortData, mark));
    EXPECT_EQ(mark, 99u);
    EXPECT_EQ(shortData, shortOriginal);

    quint32 xid = 0;
    // A differing XID is still handed out, so that the caller can see which one arrived.
    EXPECT_FALSE(CheckDataRPC_ReplyXID(Buf(kReplyHead + Hex("00000000")), 5, xid));
    EXPECT_EQ(xid, 0x12345678u); // read before the comparison
    xid = 3;
    // The head alone is 8 bytes, less than the 12 that a reply needs, so the check fails before it
    // reads the XID.
    EXPECT_FALSE(CheckDataRPC_ReplyXID(Buf(kReplyHead), 5, xid));
    EXPECT_EQ(xid, 3u);

    quint32 type = 9;
    // The same rule for the type: 0 (a call) is refused but has been written over the 9.
    EXPECT_FALSE(CheckDataRPC_ReplyType(Buf(Hex("12345678 00000000 00000000")), type));
    EXPECT_EQ(type, 0u);

    // Starts with a state other than the expected one, so the comparison proves the write. True
    // means that the reject state could be read, not that the request was accepted.
    EnumRPCRejectState rejectState = EnumRPCRejectState::AuthError;
    EXPECT_TRUE(CheckDataRPC_ReplyRejectState(Buf(kDeniedMismatch), rejectState));
    EXPECT_EQ(rejectState, EnumRPCRejectState::RPCMismatch);
    quint32 low = 0;
    quint32 high = 0;
    // Different limits, 2 and 4, show that low and high are not swapped; the shared sample has 2
    // for both.
    EXPECT_TRUE(CheckDataRPC_ReplyRPCMismatch(Buf(kReplyHead + Hex("00000001 00000000 00000002 "
                                                                   "00000004")),
                                              low, high));
    EXPECT_EQ(low, 2u);
    EXPECT_EQ(high, 4u);

    // Without TCP the first word is not taken as a mark, so four zero bytes pass.
    EXPECT_TRUE(CheckDataSizeRPC_GetPort(Buf(Hex("00000000")), false));
    // The size check looks at the length bits alone: the mark lacks the last-fragment bit but
    // announces 2 bytes, and 2 follow.
    EXPECT_TRUE(CheckDataSizeTCP_RPCData(Buf(Hex("00000002 AABB"))));
}

TEST(ModuleRPCTest, Descriptions) {
    struct Case {
        // The describing functions share this signature, so one table covers them; codes are
        // signed, and an unknown word such as FFFFFFFF shows as -1.
        QString (*describe)(qint32);
        qint32 value;
        const char* text;
    };
    // For each function a value just past its last known code is included, or one further off, to
    // show the fallback text. The smallest qint32 is written as a subtraction because 2147483648
    // does not fit an int.
    const Case cases[] = {
        {GetDescriptionRPC_Type, 0, "Call (0)"},
        {GetDescriptionRPC_Type, 1, "Reply (1)"},
        {GetDescriptionRPC_Type, 2, "(Unknown) (2)"},
        {GetDescriptionRPC_ReplyState, 0, "Accepted (0)"},
        {GetDescriptionRPC_ReplyState, 1, "Denied (1)"},
        {GetDescriptionRPC_ReplyState, -1, "(Unknown) (-1)"},
        {GetDescriptionRPC_AcceptState, 0, "Success (0)"},
        {GetDescriptionRPC_AcceptState, 1, "ProgUnavail (1)"},
        {GetDescriptionRPC_AcceptState, 2, "ProgMismatch (2)"},
        {GetDescriptionRPC_AcceptState, 3, "ProcUnavail (3)"},
        {GetDescriptionRPC_AcceptState, 4, "GarbageArgs (4)"},
        {GetDescriptionRPC_AcceptState, 5, "SystemErr (5)"},
        {GetDescriptionRPC_AcceptState, 6, "(Unknown) (6)"},
        {GetDescriptionRPC_RejectState, 0, "RPCMismatch (0)"},
        {GetDescriptionRPC_RejectState, 1, "AuthError (1)"},
        {GetDescriptionRPC_RejectState, 7, "(Unknown) (7)"},
        {GetDescriptionRPC_AuthError, 0, "Ok (0)"},
        {GetDescriptionRPC_AuthError, 1, "BadCred (1)"},
        {GetDescriptionRPC_AuthError, 2, "RejectedCred (2)"},
        {GetDescriptionRPC_AuthError, 3, "BadVerf (3)"},
        {GetDescriptionRPC_AuthError, 4, "RejectedVerf (4)"},
        {GetDescriptionRPC_AuthError, 5, "TooWeak (5)"},
        {GetDescriptionRPC_AuthError, 6, "InvalidResp (6)"},
        {GetDescriptionRPC_AuthError, 7, "Failed (7)"},
        {GetDescriptionRPC_AuthError, 8, "KerbGeneric (8)"},
        {GetDescriptionRPC_AuthError, 9, "TimeExpire (9)"},
        {GetDescriptionRPC_AuthError, 10, "TicketFile (10)"},
        {GetDescriptionRPC_AuthError, 11, "Decode (11)"},
        {GetDescriptionRPC_AuthError, 12, "NetAddress (12)"},
        {GetDescriptionRPC_AuthError, 13, "RPCSecGSSCredProblem (13)"},
        {GetDescriptionRPC_AuthError, 14, "RPCsecGSSContextProblem (14)"},
        {GetDescriptionRPC_AuthError, 15, "(Unknown) (15)"},
        {GetDescriptionRPC_AuthError, -2147483647 - 1, "(Unknown) (-2147483648)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.describe(c.value), QString::fromLatin1(c.text));
    }
}

TEST(ModuleRPCTest, Flags) {
    // Every bit of the flag has to be set: 12 contains 4, but 4 has just one of the two bits of
    // 12.
    EXPECT_TRUE(CheckFlag(12, 4));
    EXPECT_FALSE(CheckFlag(4, 12));
    EXPECT_TRUE(CheckFlag(0x80000038u, kRPCLastFragment));
    EXPECT_FALSE(CheckFlag(0x7FFFFFFFu, kRPCLastFragment));
    // Setting a set bit or clearing a clear one changes nothing, so neither needs a check
    // beforehand.
    EXPECT_EQ(SetFlag(0x38, kRPCLastFragment), 0x80000038u);
    EXPECT_EQ(SetFlag(0x80000038u, kRPCLastFragment), 0x80000038u);
    EXPECT_EQ(ClearFlag(0x80000038u, kRPCLastFragment), 0x38u);
    EXPECT_EQ(ClearFlag(0x38, kRPCLastFragment), 0x38u);
    // A flag may have several bits: 13 is 1101 in binary, and without 1100 the 1 remains.
    EXPECT_EQ(ClearFlag(13, 12), 1u);
}

} // namespace
