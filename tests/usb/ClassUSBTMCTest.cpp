// Tests of the USB transport against the libusb test double: the messages on the wire, the read
// loop with its packets and faults, the log lines, and the threaded road with progress and cancel.
#include "USBTMCFixture.h"

#include "TestSupport.h"
#include "foundation/ModuleNumber.h"

#include "usb/ModuleUSBTMC.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TestSupport::Hex;

// The first of the two lines that a failed transfer writes names the step; the second gives the
// cause. The tests compare both, in this order.
const QString ksWriteFailed =
    QStringLiteral("Fehler - Der USB Write-Bulk-Transfer konnte nicht durchgeführt werden.");
const QString ksRequestFailed =
    QStringLiteral("Fehler - Der USB Request-Bulk-Transfer konnte nicht durchgeführt werden.");
const QString ksReadFailed =
    QStringLiteral("Fehler - Der USB Read-Bulk-Transfer konnte nicht durchgeführt werden.");
// Carries no "Fehler" prefix: it is a note that a transfer came in several packets, and it also
// appears in successful reads.
const QString ksRaw = QStringLiteral("Es werden Raw Bulk-Transfer Pakete empfangen.");
const QString ksTimeout =
    QStringLiteral("Fehler - (-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");
// 33 bytes with the line feed. The packet arithmetic in several tests rests on this length.
const char* const kIDN = "ZELVO,ZDS2102X,ZD2X000001,1.04.2\n";

// Distinct bytes, so that a lost or doubled part shows.
QByteArray Pattern(qint32 size) {
    QByteArray bytes(size, '\0');
    for (qint32 i = 0; i < size; ++i) {
        // The factor 31 alone would repeat after 256 bytes; i / 251 shifts the sequence. Byte 0 is
        // 0 and byte 256 is 1, so blocks that were exchanged are noticed too. The product fits an
        // int up to about 69 million bytes.
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

TEST_F(USBTMCTest, IdentificationQueryOnTheWire) {
    auto transport = Transport();
    const StructResult result = Sync(*transport, "*IDN?");
    EXPECT_TRUE(result.pfSendOk);
    EXPECT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(*result.pmbData, kIDN);
    EXPECT_NE(result.pmbData, pmbCaller); // the answer is a new buffer; the caller's is not written
    EXPECT_EQ(*pmbCaller, "caller");
    const QList<QByteArray> out = OutMessages();
    ASSERT_EQ(out.size(), 2); // the command and one request: the answer came in one packet
    // Message ID 1, tag 1 and its complement FE, then the size 6 for "*IDN?" and the added line
    // feed, and 01 for end of message. The 18 bytes are padded with two zeros to a multiple of
    // four.
    EXPECT_EQ(out[0], Hex("01 01 FE 00 06 00 00 00 01 00 00 00 2A 49 44 4E 3F 0A 00 00"));
    // Message ID 2 with the next tag and its complement. The size 80 4F 12 00, low byte first,
    // asks for up to 1200000 bytes.
    EXPECT_EQ(out[1], Hex("02 02 FD 00 80 4F 12 00 00 00 00 00"));
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "1 *IDN?\n");
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(USBTMCTest, TagsRunOnAcrossExchangesAndWrapAfter255ToOne) {
    Api().usbdouble_set_answer(0, "*IDN?", "0123456789", 10);
    // Ten bytes come as 4, 4 and 2, each under a request of its own. The command takes tag 1, so
    // the requests take 2, 3 and 4.
    Api().usbdouble_set_transfer_limit(0, 4); // three transfers
    auto transport = Transport();
    EXPECT_EQ(*Sync(*transport, "*IDN?").pmbData, "0123456789");
    EXPECT_EQ(Tags(1), QList<qint32>({1}));
    EXPECT_EQ(Tags(2), QList<qint32>({2, 3, 4}));
    for (qint32 i = 0; i < 250; ++i) { // tags 5 to 254
        // Without an answer there is no request, so each of the 250 commands uses exactly one tag.
        ASSERT_TRUE(Sync(*transport, ":SYST:LOC", false).pfSendOk);
    }
    EXPECT_EQ(Sync(*transport, "*IDN?").pmbData->size(), 10);
    // After 255 the count goes on with 1, since 0 is not a permitted tag. The three requests of
    // this query are the first after the wrap.
    EXPECT_EQ(Tags(2).mid(3), QList<qint32>({1, 2, 3})); // the command took 255
    EXPECT_EQ(Tags(1).last(), 255);
    EXPECT_FALSE(Tags(1).contains(0));
    // A new transport starts again at 1.
    Sync(*Transport(), ":SYST:LOC", false);
    EXPECT_EQ(Tags(1).last(), 1);
}

TEST_F(USBTMCTest, VendorSpecificPrefixIsRemovedAndSelectsTheVendorMessageIDs) {
    struct Case {
        const char* psCommand;
        quint8 piMsgID;
        QByteArray psData; // what the instrument receives
    };
    // The prefix counts in either case, but just at the start and with something behind it: "#V"
    // alone and "RST#V" go out unchanged as ordinary messages.
    const Case cases[] = {
        {"#VRST", 126, "RST\n"}, {"#vRST", 126, "RST\n"}, {"#VX", 126, "X\n"},
        {"#V", 1, "#V\n"},       {"RST#V", 1, "RST#V\n"},
    };
    qint32 n = 0;
    for (const Case& c : cases) {
        auto transport = Transport();
        Sync(*transport, c.psCommand, false);
        // No answer is requested, so each case adds one OUT message and the running index stays in
        // step.
        const QByteArray message = OutMessage(n++);
        ASSERT_GE(message.size(), 12) << c.psCommand;
        EXPECT_EQ(quint8(message[0]), c.piMsgID) << c.psCommand;
        EXPECT_EQ(message[8], 1) << c.psCommand; // EOM for both message IDs
        // The size field counts the data with its line feed, but neither the 12 header bytes nor
        // the padding.
        EXPECT_EQ(qFromLittleEndian<qint32>(message.constData() + 4), c.psData.size());
        EXPECT_EQ(message.mid(12, c.psData.size()), c.psData) << c.psCommand;
    }
    // 7E is 126. Header and "RST" with its line feed make 16 bytes, already a multiple of four, so
    // no padding follows.
    EXPECT_EQ(OutMessage(0), Hex("7E 01 FE 00 04 00 00 00 01 00 00 00 52 53 54 0A"));

    // Every request of a vendor-specific read carries 127; the next command is ordinary again.
    Api().usbdouble_set_answer(0, "Q?", "0123456789", 10);
    // Ten bytes in transfers of at most six need two requests. The vendor command takes tag 1 and
    // its requests 2 and 3; the ordinary query after it takes 4, then 5 and 6.
    Api().usbdouble_set_transfer_limit(0, 6);
    auto transport = Transport();
    EXPECT_EQ(*Sync(*transport, "#VQ?").pmbData, "0123456789");
    EXPECT_EQ(Tags(127), QList<qint32>({2, 3}));
    EXPECT_TRUE(Sync(*transport, "Q?").pfReceivedOk);
    EXPECT_EQ(Tags(2), QList<qint32>({5, 6}));
}

TEST_F(USBTMCTest, DeviceLockLeavesTheBytesOnTheWireAsTheyAre) {
    auto locked = Transport();
    bool sendOk = false;
    bool receivedOk = false;
    // A copy of the pointer, because SendSync replaces the one it is given; the shared pmbCaller
    // must stay as it is for other checks.
    auto data = pmbCaller;
    locked->SendSync("*IDN?", data, true, sendOk, receivedOk, true);
    EXPECT_TRUE(receivedOk);
    Sync(*Transport(), "*IDN?");
    const QList<QByteArray> out = OutMessages();
    ASSERT_EQ(out.size(), 4);
    // Both transports are new and count their tags from 1, so the messages with and without the
    // lock can be compared byte for byte.
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[1], out[3]);
}

TEST_F(USBTMCTest, AnswerOf21BytesInOnePacketCostsOneRequest) {
    const QByteArray answer = "ZELVO,ZDS,123,1.0,X\r\n";
    ASSERT_EQ(answer.size(), 21);
    SetAnswer("*IDN?", answer);
    const StructResult result = Sync(*Transport(), "*IDN?");
    EXPECT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(*result.pmbData, answer); // without the 3 alignment bytes
    EXPECT_EQ(Tags(2).size(), 1);
    EXPECT_EQ(InReads(), 1);
    const QStringList calls = Calls();
    // 12 header bytes and 21 data bytes make 33, padded to 36. The header's size field tells the
    // reader to keep just 21 of them.
    EXPECT_TRUE(calls.filter("endpoint=0x81").first().endsWith("= 0 moved=36"));
}

TEST_F(USBTMCTest, TransfersAreJoinedInOrderWithConsecutiveTags) {
    const QByteArray answer = Pattern(1000);
    SetAnswer("DATA?", answer);
    struct Case {
        int piTransferLimit;
        qint32 piRequests;
    };
    // The number of requests is the answer size divided by the limit, rounded up: 333 gives three
    // full transfers and one with the last single byte, so 4.
    for (const Case c : {Case{600, 2}, Case{250, 4}, Case{1000, 1}, Case{333, 4}}) {
        Api().usbdouble_set_transfer_limit(0, c.piTransferLimit);
        auto transport = Transport();
        // The double records messages of all transports so far, so the tags of earlier rounds are
        // skipped. Each new transport sends its command with tag 1 and requests from 2 on.
        const qint32 before = static_cast<qint32>(Tags(2).size());
        const StructResult result = Sync(*transport, "DATA?");
        EXPECT_TRUE(result.pfReceivedOk) << c.piTransferLimit;
        EXPECT_EQ(*result.pmbData, answer) << c.piTransferLimit;
        QList<qint32> expected;
        for (qint32 tag = 2; tag < 2 + c.piRequests; ++tag) {
            expected.append(tag);
        }
        EXPECT_EQ(Tags(2).mid(before), expected) << c.piTransferLimit;
    }
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(USBTMCTest, RawPacketsCompleteATransferAndAreLoggedOnce) {
    // Two transfers of 600 and 400 bytes, each read in packets of at most 256 bytes.
    const QByteArray answer = Pattern(1000);
    SetAnswer("DATA?", answer);
    Api().usbdouble_set_transfer_limit(0, 600);
    Api().usbdouble_set_read_limit(0, 256);
    const StructResult result = Sync(*Transport(), "DATA?");
    EXPECT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(*result.pmbData, answer);
    // Both transfers need raw packets, yet the note is written once for the exchange.
    EXPECT_EQ(LogLines(), QStringList({ksRaw}));
    // Raw packets continue the transfer already requested; they cost further reads but no further
    // requests and no new tags.
    EXPECT_EQ(Tags(2), QList<qint32>({2, 3}));
    // Transfer 1: 612 bytes in 3 reads and one spare read; transfer 2: 412 bytes in 2 reads.
    EXPECT_EQ(InReads(), 6);
}

TEST_F(USBTMCTest, SurplusBeyondTheAnnouncedSizeIsNotStored) {
    // 33 bytes: the last raw packet holds 5 data bytes and 3 alignment bytes.
    Api().usbdouble_set_read_limit(0, 20);
    // Header, data and alignment make 48 bytes, read as 20, 20 and 8. The first packet brings 8
    // data bytes, the second 20 and the last the remaining 5, which is where storing must stop.
    const StructResult result = Sync(*Transport(), "*IDN?");
    EXPECT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(*result.pmbData, kIDN);
    EXPECT_EQ(LogLines(), QStringList({ksRaw}));
}

TEST_F(USBTMCTest, PacketWithAnotherHeaderIsDroppedAndTheNextTransferRequested) {
    Api().usbdouble_set_answer(0, "DATA?", "0123456789", 10);
    Api().usbdouble_set_transfer_limit(0, 4);
    // Alters the tag in the first answer header, so it no longer matches the request with tag 2.
    // The fault is used up after one packet.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_HEADER_TAG, 0x42, 0, 1);
    const StructResult result = Sync(*Transport(), "DATA?");
    EXPECT_TRUE(result.pfReceivedOk);
    // The dropped part is not asked for again: the exchange still counts as received and returns
    // what came in the matching transfers.
    EXPECT_EQ(*result.pmbData, "456789"); // "0123" came under tag 0x42
    EXPECT_EQ(Tags(2), QList<qint32>({2, 3, 4}));
    // The mismatching packet, the spare read, then one read per further request.
    EXPECT_EQ(InReads(), 4);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(USBTMCTest, PacketShorterThanAHeaderIsNeverTakenForOne) {
    // The second transfer comes without header: 4 bytes equal to the start of its request. The
    // rest of the IN buffer still holds the header of the first transfer; together they would
    // look like a header. The packet is dropped and the next transfer requested.
    SetAnswer("DATA?", "ABCD" + Hex("02 03 FC 00") + "WXYZ");
    // Cuts the 12 bytes into ABCD, the four bytes that imitate the request with tag 3, and WXYZ.
    Api().usbdouble_set_transfer_limit(0, 4);
    // One read passes first, so the fault hits the second transfer, whose packet then has 4 bytes
    // instead of a header and data.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_RAW_ANSWER, 0, 1, 1);
    const StructResult result = Sync(*Transport(), "DATA?");
    EXPECT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(*result.pmbData, "ABCDWXYZ");
    EXPECT_EQ(Tags(2), QList<qint32>({2, 3, 4}));
}

TEST_F(USBTMCTest, ZeroLengthPackets) {
    const QByteArray answer = "0123456789";
    // Each case places one empty packet at a different point of the read, and the outcome depends
    // on what has been stored by then: nothing, a complete transfer, or part of one.
    struct Case {
        const char* psName;
        int piAfter; // bulk IN reads that pass first
        bool pfReceivedOk;
        QByteArray psData;
        QStringList pasLog;
        int piInReads;
    };
    // No read follows a zero-length packet.
    const Case cases[] = {
        // Right after the first request: nothing stored, no answer.
        {"first", 0, false, "", {ksReadFailed, "Fehler - Es wurde keine Antwort empfangen."}, 1},
        // Right after the second request: the first transfer is kept.
        {"second", 1, true, "0123", {}, 2},
        // Inside a transfer whose raw packets are still due: not a complete answer.
        {"raw",
         1,
         false,
         "",
         {ksRaw, ksReadFailed,
          "Fehler - Ein leeres Paket kam nach 4 von 8 angekündigten Bytes der Übertragung."},
         2},
    };
    for (const Case& c : cases) {
        Api().usbdouble_reset();
        // After the reset the device is opened and claimed anew and the answer set again, so no
        // case depends on the one before.
        puDevice.ptrUSBHandle = OpenClaimed(0, 0);
        SetAnswer("DATA?", answer);
        // Compared as std::string, because == on two char pointers would compare addresses.
        const bool raw = std::string(c.psName) == "raw";
        Api().usbdouble_set_transfer_limit(0, raw ? 8 : 4);
        // In the raw case the first read brings 12 header bytes and 4 data bytes of the 8
        // announced. The empty packet comes next, hence "4 von 8" in the log.
        Api().usbdouble_set_read_limit(0, raw ? 16 : 0); // header and 4 of 8 data bytes
        Api().usbdouble_set_fault(USBDOUBLE_FAULT_ZERO_LENGTH_IN, 0, c.piAfter, 1);
        const StructResult result = Sync(*Transport(), "DATA?");
        EXPECT_TRUE(result.pfSendOk) << c.psName;
        EXPECT_EQ(result.pfReceivedOk, c.pfReceivedOk) << c.psName;
        if (c.pfReceivedOk) {
            // The text is compared for a successful read alone; after a failure the flag and the
            // log lines are what counts.
            EXPECT_EQ(*result.pmbData, c.psData) << c.psName;
        }
        EXPECT_EQ(LogLines(), c.pasLog) << c.psName;
        EXPECT_EQ(InReads(), c.piInReads) << c.psName;
    }
}

TEST_F(USBTMCTest, ZeroLengthAnswerFailsWithoutWaitingForASecondRead) {
    // Every bulk IN read takes ciDelayMs: a read after the empty packet would double the wait.
    constexpr int ciDelayMs = 300;
    Api().usbdouble_set_in_delay(0, ciDelayMs);
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_ZERO_LENGTH_IN, 0, 0, 1);
    QElapsedTimer timer;
    timer.start();
    const StructResult result = Sync(*Transport(), "*IDN?");
    // One delayed read takes about 300 ms, so staying below 600 ms shows in time what the count of
    // reads shows in number.
    EXPECT_LT(timer.elapsed(), 2 * ciDelayMs);
    EXPECT_TRUE(result.pfSendOk);
    EXPECT_FALSE(result.pfReceivedOk);
    EXPECT_EQ(InReads(), 1);
    EXPECT_EQ(LogLines(),
              QStringList({ksReadFailed, "Fehler - Es wurde keine Antwort empfangen."}));
}

TEST_F(USBTMCTest, EmptyAnswerWithEOMIsNoAnswer) {
    // The double answers with a header that announces no data but the end of the message. This
    // ends the read after one packet, with the same lines as an empty packet.
    SetAnswer("EMPTY?", QByteArray());
    const StructResult result = Sync(*Transport(), "EMPTY?");
    EXPECT_TRUE(result.pfSendOk);
    EXPECT_FALSE(result.pfReceivedOk);
    EXPECT_EQ(InReads(), 1);
    EXPECT_EQ(LogLines(),
              QStringList({ksReadFailed, "Fehler - Es wurde keine Antwort empfangen."}));
}

TEST_F(USBTMCTest, RecordWithoutAnOutAndAnInEndpointIsRefusedBeforeAnyTransfer) {
    struct Case {
        qint32 piOut;
        qint32 piIn;
        const char* psLog;
    };
    // A valid pair has an OUT endpoint without the direction bit 0x80 and an IN endpoint with it,
    // and neither may be 0. One bad half is enough for the refusal.
    const Case cases[] = {
        {0x02, 0x01, "OUT 0x02, IN 0x01"}, // IN without the direction bit
        {0x82, 0x81, "OUT 0x82, IN 0x81"}, // OUT with it
        {0x00, 0x81, "OUT 0x00, IN 0x81"}, {0x02, 0x00, "OUT 0x02, IN 0x00"},
        {0x00, 0x00, "OUT 0x00, IN 0x00"},
    };
    for (const Case& c : cases) {
        Api().usbdouble_clear_calls();
        // Works on a copy, so the fixture's record stays valid, and builds the transport by hand
        // to give it this record.
        StructDevice device = puDevice;
        device.iEndpointBulkOut = c.piOut;
        device.iEndpointBulkIn = c.piIn;
        auto transport = std::make_shared<ClassUSBTMC>();
        transport->SetDevice(device, ciTimeOut);
        const StructResult result = Sync(*transport, "*IDN?");
        EXPECT_FALSE(result.pfSendOk) << c.psLog;
        EXPECT_FALSE(result.pfReceivedOk) << c.psLog;
        // Nothing was read, so the caller gets back the very buffer that was passed in.
        EXPECT_EQ(result.pmbData, pmbCaller) << c.psLog;
        EXPECT_EQ(LogLines(), QStringList({QString("Fehler - Die Bulk-Endpunkte des Geräts sind "
                                                   "ungültig (%1), es wird nichts übertragen.")
                                               .arg(c.psLog)}));
        EXPECT_TRUE(Calls().filter("libusb_bulk_transfer(").isEmpty()) << c.psLog;
    }
}

TEST_F(USBTMCTest, FailedTransfersEndTheExchangeWithTwoErrorLines) {
    struct Case {
        const char* psName;
        int piFault;
        int piValue;
        int piAfter;
        bool pfSendOk;
        QStringList pasLog;
        int piOut; // bulk OUT transfers made
    };
    const QString pipe = "Fehler - (-9) LIBUSB_ERROR_PIPE - Pipe error";
    // Skipping one OUT transfer lets the command pass and hits the request, so the send counts as
    // good while the receive fails. The short write stops at 8 of the 20 bytes of "*IDN?"; the
    // short request at 4 of its 12.
    const Case cases[] = {
        {"write", USBDOUBLE_FAULT_BULK_OUT, -9, 0, false, {ksWriteFailed, pipe}, 1},
        {"short write",
         USBDOUBLE_FAULT_SHORT_OUT,
         8,
         0,
         false,
         {ksWriteFailed, "Fehler - Es wurden nur 8 von 20 Bytes übertragen."},
         1},
        {"request", USBDOUBLE_FAULT_BULK_OUT, -9, 1, true, {ksRequestFailed, pipe}, 2},
        {"short request",
         USBDOUBLE_FAULT_SHORT_OUT,
         4,
         1,
         true,
         {ksRequestFailed, "Fehler - Es wurden nur 4 von 12 Bytes übertragen."},
         2},
        {"read", USBDOUBLE_FAULT_BULK_IN, -9, 0, true, {ksReadFailed, pipe}, 2},
        {"time-out", USBDOUBLE_FAULT_TIMEOUT_IN, 0, 0, true, {ksReadFailed, ksTimeout}, 2},
    };
    for (const Case& c : cases) {
        Api().usbdouble_reset();
        puDevice.ptrUSBHandle = OpenClaimed(0, 0);
        // One fault per case, set after the reset. The transport must end the exchange at once and
        // not try again, which the number of OUT messages confirms.
        Api().usbdouble_set_fault(c.piFault, c.piValue, c.piAfter, 1);
        StructResult result;
        const QStringList debug =
            TestSupport::DebugLines([&] { result = Sync(*Transport(), "*IDN?"); });
        EXPECT_EQ(result.pfSendOk, c.pfSendOk) << c.psName;
        EXPECT_FALSE(result.pfReceivedOk) << c.psName;
        EXPECT_EQ(LogLines(), c.pasLog) << c.psName;
        EXPECT_EQ(OutMessages().size(), c.piOut) << c.psName;
        if (!c.pfSendOk) {
            EXPECT_EQ(result.pmbData, pmbCaller) << c.psName; // no read: the caller's buffer
        }
        // The cause is the second log line without its first 9 characters, "Fehler - ", so the
        // debug line can be built from the same table.
        const QString requestLine =
            "Err: ClassUSBTMC.SendUSBTMCRead: Der USB Request-Bulk-Transfer "
            "konnte nicht durchgeführt werden: " +
            c.pasLog.value(1).mid(9);
        // A failed read also has two OUT transfers, so the first log line must be checked too. The
        // debug line is expected for "request" and "short request" and must be absent in the other
        // cases.
        EXPECT_EQ(debug.contains(requestLine), c.piOut == 2 && c.pasLog[0] == ksRequestFailed)
            << c.psName << debug.join('\n').toStdString();
    }
}

TEST_F(USBTMCTest, AnnouncedTransferSizeOutsideTheBoundFailsTheRead) {
    // The two values just outside the permitted range, one below 0 and one above the maximum. They
    // are refused from the header, after a single read.
    for (const qint32 size : {-1, static_cast<qint32>(InterfaceSendSCPI::ciAnswerSizeMax) + 1}) {
        Api().usbdouble_reset();
        puDevice.ptrUSBHandle = OpenClaimed(0, 0);
        Api().usbdouble_set_fault(USBDOUBLE_FAULT_TRANSFER_SIZE, size, 0, 1);
        const StructResult result = Sync(*Transport(), "*IDN?");
        EXPECT_TRUE(result.pfSendOk) << size;
        EXPECT_FALSE(result.pfReceivedOk) << size;
        EXPECT_EQ(LogLines(),
                  QStringList({ksReadFailed,
                               QString("Fehler - Die angekündigte TransferSize %1 liegt außerhalb "
                                       "von 0 bis 136000000 Bytes.")
                                   .arg(size)}));
        EXPECT_EQ(InReads(), 1);
    }
    // Inside the bound but beyond what came: the rest never arrives, the read times out.
    Api().usbdouble_reset();
    puDevice.ptrUSBHandle = OpenClaimed(0, 0);
    // The answer has 33 bytes but the header promises 2000000, so the reader treats it as a
    // transfer in raw packets, writes the note and waits for more until the time-out.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_TRANSFER_SIZE, 2000000, 0, 1);
    EXPECT_FALSE(Sync(*Transport(), "*IDN?").pfReceivedOk);
    EXPECT_EQ(LogLines(), QStringList({ksRaw, ksReadFailed, ksTimeout}));
}

TEST_F(USBTMCTest, TransfersThatNeverBringDataEndTheRead) {
    // Every transfer announces 0 bytes; only the 200th would carry EOM.
    SetAnswer("DATA?", Pattern(200));
    Api().usbdouble_set_transfer_limit(0, 1);
    // A count of 0 at the end keeps the fault active for all transfers, not just one.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_TRANSFER_SIZE, 0, 0, 0);
    const StructResult result = Sync(*Transport(), "DATA?");
    EXPECT_TRUE(result.pfSendOk);
    EXPECT_FALSE(result.pfReceivedOk);
    // The limit is 100 passes without data, well before the 200th transfer, so the read ends by
    // this limit and not by an end of message.
    EXPECT_EQ(Tags(2).size(), ModuleUSBTMC::ciPassesWithoutDataMax);
    EXPECT_EQ(LogLines(),
              QStringList({ksReadFailed,
                           "Fehler - Nach 100 Durchläufen ohne Daten wird nicht weiter gelesen."}));

    // Packets that never match, each followed by a spare read and a new request, end alike.
    Api().usbdouble_reset();
    puDevice.ptrUSBHandle = OpenClaimed(0, 0);
    SetAnswer("DATA?", Pattern(200));
    Api().usbdouble_set_transfer_limit(0, 1);
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_HEADER_TAG, 0, 0, 0); // tag 0 is never given out
    EXPECT_FALSE(Sync(*Transport(), "DATA?").pfReceivedOk);
    // The spare reads between do not use up the limit: there are still 100 requests, one for each
    // pass.
    EXPECT_EQ(Tags(2).size(), ModuleUSBTMC::ciPassesWithoutDataMax);
    EXPECT_EQ(LogLines().value(1),
              "Fehler - Nach 100 Durchläufen ohne Daten wird nicht weiter gelesen.");
}

TEST_F(USBTMCTest, TimeOutReachesLibusbAndZeroBecomesTheDefault) {
    // Zero and negative values become the default, and a value above the maximum is cut down to
    // it; values in between pass unchanged.
    const std::pair<qint32, qint32> cases[] = {
        {1234, 1234},
        {0, ModuleNumber::ciTimeOutDefault},
        {-5, ModuleNumber::ciTimeOutDefault},
        {std::numeric_limits<qint32>::min(), ModuleNumber::ciTimeOutDefault},
        {std::numeric_limits<qint32>::max(), ModuleNumber::ciTimeOutMax},
    };
    for (const auto& [timeout, expected] : cases) {
        Api().usbdouble_reset();
        puDevice.ptrUSBHandle = OpenClaimed(0, 0);
        Sync(*Transport(timeout), "*IDN?");
        const QStringList transfers = Calls().filter("libusb_bulk_transfer(");
        // The command, one request and one read. All three must carry the same time-out, so a
        // transfer that missed it would be found.
        ASSERT_EQ(transfers.size(), 3) << timeout;
        for (const QString& call : transfers) {
            EXPECT_TRUE(call.contains(QString("timeout=%1)").arg(expected))) << call.toStdString();
        }
    }
}

TEST_F(USBTMCTest, ClosedHandleFailsTheWriteWithTheBindingText) {
    // Set before the transport is made, since it copies the record. The second log line is then
    // the text about the null handle and not a libusb error.
    puDevice.ptrUSBHandle = nullptr;
    const StructResult result = Sync(*Transport(), "*IDN?");
    EXPECT_FALSE(result.pfSendOk);
    EXPECT_EQ(LogLines(),
              QStringList({ksWriteFailed, "Fehler - Das übergebene Handle zum Gerät ist Nil."}));
}

TEST_F(USBTMCTest, TheTransportKeepsItsOwnCopyOfTheRecord) {
    auto transport = Transport();
    // 0x05 would pass the endpoint check as an OUT endpoint, so the test does not lean on that
    // refusal: the exchange works because the copy still holds the old value.
    puDevice.iEndpointBulkOut = 0x05; // a later change of the caller's record
    EXPECT_TRUE(Sync(*transport, "*IDN?").pfReceivedOk);
}

TEST_F(USBTMCTest, AnswerBeyondOneBufferStepArrivesWhole) {
    // 100 bytes more than one step, so a buffer of a single step could not hold the answer.
    const qint32 size = InterfaceSendSCPI::ciAnswerBufferStep + 100;
    const QByteArray answer = Pattern(size);
    SetAnswer("BIG?", answer);
    // A limit of 0 means that the double does not split the answer on its own account.
    Api().usbdouble_set_transfer_limit(0, 0);
    const StructResult result = Sync(*Transport(), "BIG?");
    ASSERT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(result.pmbData->size(), size);
    // The buffer is cut to the answer at the end, so growing in steps leaves no unused memory with
    // the caller.
    EXPECT_EQ(result.pmbData->capacity(), size);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large buffers on a failure.
    EXPECT_TRUE(*result.pmbData == answer);
}

TEST_F(USBTMCTest, AnswerKeepsNoCapacityBeyondItsSize) {
    const StructResult result = Sync(*Transport(), "*IDN?");
    ASSERT_TRUE(result.pfReceivedOk);
    EXPECT_EQ(result.pmbData->capacity(), result.pmbData->size());
    // A failed read gives its buffer back too.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_TIMEOUT_IN, 0, 0, 1);
    const StructResult failed = Sync(*Transport(), "*IDN?");
    ASSERT_FALSE(failed.pfReceivedOk);
    // The failed read returns a buffer too, and it must not hold on to the space reserved for an
    // answer that did not come.
    EXPECT_LT(failed.pmbData->capacity(), 1024);
}

TEST_F(USBTMCTest, ScreenCopyArrivesWhole) {
    const QByteArray screen = Answer(":DISP:DATA?");
    // The nine characters of the block header, 1152054 bytes of bitmap and one line feed add up to
    // 1152064.
    ASSERT_EQ(screen.size(), 1152064); // "#71152054", the bitmap and LF
    const StructResult result = Sync(*Transport(), ":DISP:DATA?");
    ASSERT_TRUE(result.pfReceivedOk);
    EXPECT_TRUE(*result.pmbData == screen);
    // Tag 1 went to the command, and the five transfers of the answer took 2 to 6.
    EXPECT_EQ(Tags(2), QList<qint32>({2, 3, 4, 5, 6}));
}

// The threaded road: what the events saw, in order, on which thread.
class Events {
public:
    // The handlers use this object through its pointer, so it must live until the last event has
    // run. Binding must come before Send, as a running exchange refuses it.
    void Bind(ClassUSBTMC& transport) {
        transport.BindReceivedStatus([this](InterfaceSendSCPI&, qint32 bytes) {
            std::lock_guard<std::mutex> lock(pmtx);
            paiStatus.push_back(bytes);
            // Once true it stays true, so a single progress event on the UI thread is enough to
            // fail the check at the end.
            pfStatusOnUI = pfStatusOnUI || std::this_thread::get_id() == pthrUI;
            if (pfCancelOnStatus) {
                // Raised in the thread that runs the exchange, between two passes of the read, so
                // the point at which the cancel takes effect is the same in each run.
                ModuleWork::pfCancelTransfer = true;
            }
        });
        transport.BindReceivedComplete(nullptr,
                                       [this](InterfaceSendSCPI&, std::shared_ptr<QByteArray>& data,
                                              bool sendOk, bool receivedOk) {
                                           std::lock_guard<std::mutex> lock(pmtx);
                                           piCompletions++;
                                           pmbData = data;
                                           pfSendOk = sendOk;
                                           pfReceivedOk = receivedOk;
                                           // Keeps the number of progress events at the moment of
                                           // completion. A progress event arriving later would
                                           // make it differ from the final count.
                                           paiStatusAtCompletion = paiStatus.size();
                                       });
        transport.BindSendComplete(nullptr, [this](InterfaceSendSCPI&, bool sendOk) {
            std::lock_guard<std::mutex> lock(pmtx);
            piCompletions++;
            pfSendOk = sendOk;
        });
    }
    bool WaitForCompletion() {
        return QTest::qWaitFor(
            [this] {
                // The lock is held just for the look at the counter. The completion handler runs
                // on this same thread inside qWaitFor and takes the same mutex, so a lock around
                // the whole wait would block for good.
                std::lock_guard<std::mutex> lock(pmtx);
                return piCompletions > 0;
            },
            10000);
    }

    std::mutex pmtx;
    // Taken when the object is made, so it has to be created on the UI thread.
    const std::thread::id pthrUI = std::this_thread::get_id();
    bool pfCancelOnStatus = false;
    std::vector<qint32> paiStatus;
    bool pfStatusOnUI = false;
    qint32 piCompletions = 0;
    size_t paiStatusAtCompletion = 0;
    std::shared_ptr<QByteArray> pmbData;
    bool pfSendOk = false;
    bool pfReceivedOk = false;
};

TEST_F(USBTMCTest, ThreadedProgressComesOncePer102400BytesBeforeTheCompletion) {
    struct Case {
        qint32 piSize;
        int piTransferLimit;
        std::vector<qint32> paiStatus;
    };
    // The values are running totals at the end of a transfer. 150000 bytes in one transfer give
    // one report of 150000; transfers of 51200 report after each second one. With 60000 the
    // reports come at 120000 and 240000, and the last 60000 bytes bring none of their own.
    const Case cases[] = {
        {100000, 0, {}},
        {102400, 0, {102400}},
        {150000, 0, {150000}},
        {512000, 51200, {102400, 204800, 307200, 409600, 512000}},
        {300000, 60000, {120000, 240000}},
    };
    for (const Case& c : cases) {
        SetAnswer("DATA?", Pattern(c.piSize));
        Api().usbdouble_set_transfer_limit(0, c.piTransferLimit);
        auto transport = Transport();
        Events events;
        events.Bind(*transport);
        transport->Send("DATA?", pmbCaller, true, true, false, 0);
        ASSERT_TRUE(events.WaitForCompletion()) << c.piSize;
        // Gives a second completion the chance to run before the count of one is checked.
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> lock(events.pmtx);
        EXPECT_EQ(events.paiStatus, c.paiStatus) << c.piSize;
        // All progress events had arrived when the completion ran, although they come from
        // different threads.
        EXPECT_EQ(events.paiStatusAtCompletion, c.paiStatus.size()) << c.piSize;
        EXPECT_FALSE(events.pfStatusOnUI);
        EXPECT_EQ(events.piCompletions, 1);
        EXPECT_TRUE(events.pfReceivedOk) << c.piSize;
        EXPECT_EQ(events.pmbData->size(), c.piSize);
    }
}

TEST_F(USBTMCTest, ThreadedCancelEndsTheReadAtTheNextPass) {
    SetAnswer("DATA?", Pattern(1000000));
    // Five transfers would be needed. The first already passes 102400 bytes, so its progress event
    // raises the cancel before the second request.
    Api().usbdouble_set_transfer_limit(0, 200000);
    auto transport = Transport();
    Events events;
    events.pfCancelOnStatus = true; // the first progress event raises the cancel flag
    events.Bind(*transport);
    transport->Send("DATA?", pmbCaller, true, true, false, 0);
    ASSERT_TRUE(events.WaitForCompletion());
    std::lock_guard<std::mutex> lock(events.pmtx);
    // The command had gone out before the cancel, so the send stays good and just the receive
    // fails.
    EXPECT_TRUE(events.pfSendOk);
    EXPECT_FALSE(events.pfReceivedOk);
    EXPECT_EQ(events.paiStatus, std::vector<qint32>({200000}));
    EXPECT_EQ(Tags(2), QList<qint32>({2})); // no request after the cancel
    EXPECT_TRUE(LogLines().isEmpty());      // a cancel writes no line
}

TEST_F(USBTMCTest, ThreadedQuitEndsTheReadToo) {
    SetAnswer("DATA?", Pattern(1000));
    Api().usbdouble_set_transfer_limit(0, 100);
    // Ten transfers with 20 ms each take about 200 ms, which leaves time to raise the quit flag in
    // the middle of the read.
    Api().usbdouble_set_in_delay(0, 20);
    auto transport = Transport();
    Events events;
    events.Bind(*transport);
    transport->Send("DATA?", pmbCaller, true, false, false, 0);
    // Two requests prove that the read loop is running, so the flag is met inside it and not
    // before its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Tags(2).size() >= 2; }, 5000));
    ModuleWork::pfCloseApp = true;
    const bool completed = events.WaitForCompletion();
    // The flag belongs to the whole process. It is lowered before the ASSERT, so that a failure
    // here cannot leave it set for the tests that follow.
    ModuleWork::pfCloseApp = false;
    ASSERT_TRUE(completed);
    std::lock_guard<std::mutex> lock(events.pmtx);
    EXPECT_FALSE(events.pfReceivedOk);
    // A full read needs ten requests, so fewer show that it ended early.
    EXPECT_LT(Tags(2).size(), 10);
}

TEST_F(USBTMCTest, ThreadedSendWithoutAnswerAndFailedSend) {
    // Without answer: SendComplete, the caller's buffer stays.
    auto transport = Transport();
    Events events;
    events.Bind(*transport);
    transport->Send(":SYST:LOC", pmbCaller, false, false, false, 0);
    ASSERT_TRUE(events.WaitForCompletion());
    {
        // The inner block releases the lock before the second half of the test begins.
        std::lock_guard<std::mutex> lock(events.pmtx);
        EXPECT_TRUE(events.pfSendOk);
    }
    EXPECT_EQ(InReads(), 0);

    // With answer and a failed command message: ReceivedComplete with the caller's buffer.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_BULK_OUT, -4, 0, 1);
    // The second half uses its own transport and its own events, so the completion of the first
    // command cannot be mistaken for this one.
    auto failing = Transport();
    Events failed;
    failed.Bind(*failing);
    failing->Send("*IDN?", pmbCaller, true, true, false, 0);
    ASSERT_TRUE(failed.WaitForCompletion());
    std::lock_guard<std::mutex> lock(failed.pmtx);
    EXPECT_FALSE(failed.pfSendOk);
    EXPECT_FALSE(failed.pfReceivedOk);
    // The failure came before any read, so the completion hands over the caller's own buffer and
    // not null.
    EXPECT_EQ(failed.pmbData, pmbCaller);
    EXPECT_EQ(LogLines(), QStringList({ksWriteFailed,
                                       "Fehler - (-4) LIBUSB_ERROR_NO_DEVICE - No such device (it "
                                       "may have been disconnected)"}));
}

TEST_F(USBTMCTest, ThreadedTransportDroppedAfterSendLivesUntilItsCompletion) {
    // Slows the read, so that the exchange is still running when the block below ends and the
    // test's reference is gone.
    Api().usbdouble_set_in_delay(0, 30);
    std::weak_ptr<ClassUSBTMC> watch;
    Events events;
    {
        auto transport = Transport();
        events.Bind(*transport);
        // A weak pointer observes the transport without keeping it alive, which a shared one would
        // do.
        watch = transport;
        transport->Send("*IDN?", pmbCaller, true, false, false, 0);
    }
    EXPECT_FALSE(watch.expired()); // the worker holds it
    ASSERT_TRUE(events.WaitForCompletion());
    QCoreApplication::processEvents();
    // The completion can be noticed before the last reference is dropped. Waiting for the worker
    // and then running the event loop once more lets that release happen before the check.
    EXPECT_TRUE(ModuleWorker::WaitForWorkers(2000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.expired());
    std::lock_guard<std::mutex> lock(events.pmtx);
    EXPECT_EQ(*events.pmbData, kIDN);
}

TEST_F(USBTMCTest, ThreadedSecondCommandDuringAnExchangeIsRefused) {
    // The slow read keeps the transport busy. The calls below also run without the event loop, so
    // the completion cannot slip in between them.
    Api().usbdouble_set_in_delay(0, 50);
    auto transport = Transport();
    Events events;
    events.Bind(*transport);
    transport->Send("*IDN?", pmbCaller, true, false, false, 0);
    bool sendOk = true;
    bool receivedOk = true;
    auto data = pmbCaller;
    const QStringList debug = TestSupport::DebugLines([&] {
        transport->Send(":SYST:LOC", pmbCaller, false, false, false, 0);
        transport->SendSync(":SYST:LOC", data, false, sendOk, receivedOk, false);
        // An empty record. If it were taken over during the exchange, the read would lose its
        // handle and endpoints.
        StructDevice other;
        transport->SetDevice(other, 1);
    });
    EXPECT_FALSE(sendOk);
    EXPECT_FALSE(receivedOk);
    // Send and SendSync each write one refusal; SetDevice is refused with a line of its own,
    // counted next.
    EXPECT_EQ(debug.filter("wurde abgewiesen").size(), 2);
    EXPECT_EQ(debug.filter("ClassUSBTMC.SetDevice").size(), 1);
    ASSERT_TRUE(events.WaitForCompletion());
    std::lock_guard<std::mutex> lock(events.pmtx);
    EXPECT_EQ(events.piCompletions, 1);
    EXPECT_EQ(*events.pmbData, kIDN); // the device was not changed under the exchange
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "1 *IDN?\n");
}

TEST_F(USBTMCTest, ThreadedSendSyncRaisesProgressOnlyAfterASendAskedForIt) {
    SetAnswer("DATA?", Pattern(150000));
    auto transport = Transport();
    // Needs no lock: the worker writes to it during the Send, and this thread reads it after the
    // completion or after SendSync, which runs here.
    std::vector<qint32> status;
    transport->BindReceivedStatus(
        [&status](InterfaceSendSCPI&, qint32 bytes) { status.push_back(bytes); });
    Sync(*transport, "DATA?");
    EXPECT_TRUE(status.empty());
    Events events; // a Send with progress, then SendSync in the calling thread
    // Bound by hand, because Events::Bind would also replace the progress handler that fills the
    // status list.
    transport->BindReceivedComplete(
        nullptr, [&events](InterfaceSendSCPI&, std::shared_ptr<QByteArray>&, bool, bool) {
            std::lock_guard<std::mutex> lock(events.pmtx);
            events.piCompletions++;
        });
    transport->Send("DATA?", pmbCaller, true, true, false, 0);
    ASSERT_TRUE(events.WaitForCompletion());
    QCoreApplication::processEvents();
    // Drops the entries of the Send, so that the single 150000 below can come just from the
    // SendSync.
    status.clear();
    Sync(*transport, "DATA?");
    EXPECT_EQ(status, std::vector<qint32>({150000}));
}

} // namespace
