// Test helper: a PC and two instruments on a bridge, each in a network namespace of its own.
#pragma once

#include "ClassNetworkNamespace.h"
#include "foundation/ModuleNetwork.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The lab: four namespaces, one holding the bridge br0 and one for each host (the PC and two
// instruments), each host joined to the bridge by a veth pair made inside the namespaces. Nothing
// is made in the namespace of the test process, so nothing can reach the machine's interfaces.
// The hosts have the addresses 10.213.7.1, .2 and .3 of 10.213.7.0/24.
class ClassNamespaceLab {
public:
    enum class EnumHost : qint32 { PC = 0, Instrument1 = 1, Instrument2 = 2 };

    static inline const QString csBroadcast = QStringLiteral("10.213.7.255");
    static inline const QString csPCInterface = QStringLiteral("pc0");
    static inline const QString csInstrumentInterface = QStringLiteral("in0");

    static QString Address(EnumHost host) {
        return QStringLiteral("10.213.7.%1").arg(static_cast<qint32>(host) + 1);
    }

    // Makes the namespaces and links; reason says what failed. What was made is deleted again by
    // Destroy or the destructor, also after a failure.
    bool Create(QString& reason) {
        Destroy();
        poBridge = std::make_unique<ClassNetworkNamespace>();
        for (auto& host : paHosts) {
            host = std::make_unique<ClassNetworkNamespace>();
        }
        pfCreated = poBridge->Create(reason) &&
                    Ip({"-n", poBridge->Name(), "link", "add", "br0", "type", "bridge"}, reason) &&
                    Ip({"-n", poBridge->Name(), "link", "set", "br0", "up"}, reason) &&
                    Join(EnumHost::PC, reason) && Join(EnumHost::Instrument1, reason) &&
                    Join(EnumHost::Instrument2, reason);
        return pfCreated;
    }

    ClassNamespaceLab() = default;
    ~ClassNamespaceLab() { Destroy(); }
    ClassNamespaceLab(const ClassNamespaceLab&) = delete;
    ClassNamespaceLab& operator=(const ClassNamespaceLab&) = delete;

    // Makes the lab, or says why it cannot be made here (iproute2 missing, namespaces refused): a
    // test skips with that reason.
    QString CreateOrSkipReason() {
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
            return QStringLiteral("iproute2 is not installed: these tests need network namespaces");
        }
        QString reason;
        if (!Create(reason)) {
            return QStringLiteral("network namespaces cannot be made here: ") + reason;
        }
        return QString();
    }

    // Starts instruments[i] in instrument host i + 1 on all its addresses, with core port
    // 1024 + i and its own portmapper on port 111.
    template <typename Instrument>
    bool StartInstruments(std::array<Instrument, 2>& instruments, QString& reason) const {
        const std::array<EnumHost, 2> hosts = {EnumHost::Instrument1, EnumHost::Instrument2};
        for (qint32 i = 0; i < 2; ++i) {
            bool started = false;
            const bool inside =
                Namespace(hosts[static_cast<size_t>(i)])
                    .RunInside(
                        [&] {
                            typename Instrument::StructConfig config;
                            config.sAddress = QStringLiteral("0.0.0.0");
                            config.iCorePort = 1024 + i;
                            config.iPortmapPort = 111;
                            started = instruments[static_cast<size_t>(i)].Start(config, reason);
                        },
                        reason);
            if (!inside || !started) {
                return false;
            }
        }
        return true;
    }

    // Deletes every namespace made; their links go with them.
    void Destroy() {
        pfCreated = false;
        for (auto& host : paHosts) {
            host.reset();
        }
        poBridge.reset();
    }

    // A host's namespace; only after Create.
    const ClassNetworkNamespace& Namespace(EnumHost host) const {
        return *paHosts[static_cast<size_t>(host)];
    }

    // While it lives, the calling thread is in host's namespace; threads it starts meanwhile start
    // there and stay there. Entered() tells whether that worked.
    class Inside {
    public:
        Inside(const ClassNamespaceLab& lab, EnumHost host, QString& reason)
            : Inside(lab.pfCreated ? &lab.Namespace(host) : nullptr, reason) {}
        // The same for a namespace made on its own (nullptr: none, nothing is entered).
        Inside(const ClassNetworkNamespace* ns, QString& reason) {
            piHome = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            const int fd = ns != nullptr ? open(Path(*ns).constData(), O_RDONLY | O_CLOEXEC) : -1;
            pfEntered = piHome >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (!pfEntered) {
                reason = QStringLiteral("cannot enter the namespace: %1").arg(strerror(errno));
            }
            if (fd >= 0) {
                close(fd);
            }
        }
        ~Inside() {
            if (pfEntered && setns(piHome, CLONE_NEWNET) != 0) {
                std::abort(); // the test process must never stay in the lab
            }
            if (piHome >= 0) {
                close(piHome);
            }
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool Entered() const { return pfEntered; }

    private:
        int piHome = -1;
        bool pfEntered = false;
    };

    // True only when the calling thread is in this lab's PC namespace and the PC address belongs
    // to the veth interface there: the check every discovery test makes before it searches.
    bool InPCNamespace(QString& reason) const {
        struct stat own {};
        struct stat pc {};
        if (!pfCreated || stat("/proc/thread-self/ns/net", &own) != 0 ||
            stat(Path(Namespace(EnumHost::PC)).constData(), &pc) != 0 || own.st_ino != pc.st_ino ||
            own.st_dev != pc.st_dev) {
            reason = QStringLiteral("the thread is not in the lab's PC namespace");
            return false;
        }
        const auto networkInterface =
            ModuleNetwork::GetNetworkInterfaceFromIP(Address(EnumHost::PC));
        if (!networkInterface || networkInterface->psName != csPCInterface ||
            Driver(csPCInterface) != QStringLiteral("veth")) {
            reason = QStringLiteral("the PC address is not on the lab's veth interface");
            return false;
        }
        return true;
    }

    // Makes host's answers leave from address, which lies outside the lab's network.
    bool SetSourceAddress(EnumHost host, const QString& address, QString& reason) const {
        const QString ns = Namespace(host).Name();
        return Ip({"-n", ns, "addr", "add", address + QStringLiteral("/32"), "dev",
                   csInstrumentInterface},
                  reason) &&
               Ip({"-n", ns, "route", "replace", "10.213.7.0/24", "dev", csInstrumentInterface,
                   "src", address},
                  reason);
    }

private:
    static QByteArray Path(const ClassNetworkNamespace& ns) {
        return (QStringLiteral("/run/netns/") + ns.Name()).toLocal8Bit();
    }

    static bool Ip(const QStringList& arguments, QString& reason) {
        QByteArray output;
        if (ClassNetworkNamespace::RunProcess(QStringLiteral("ip"), arguments, output, 10000)) {
            return true;
        }
        reason = QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(output).trimmed();
        return false;
    }

    // Joins host to the bridge: a veth pair made in the bridge's namespace with its peer made
    // directly in the host's.
    bool Join(EnumHost host, QString& reason) {
        ClassNetworkNamespace& ns = *paHosts[static_cast<size_t>(host)];
        const QString bridge = poBridge->Name();
        const QString end = QStringLiteral("b%1").arg(static_cast<qint32>(host));
        const QString inner = host == EnumHost::PC ? csPCInterface : csInstrumentInterface;
        return ns.Create(reason) &&
               Ip({"-n", bridge, "link", "add", end, "type", "veth", "peer", "name", inner, "netns",
                   ns.Name()},
                  reason) &&
               Ip({"-n", bridge, "link", "set", end, "master", "br0"}, reason) &&
               Ip({"-n", bridge, "link", "set", end, "up"}, reason) &&
               Ip({"-n", ns.Name(), "addr", "add", Address(host) + QStringLiteral("/24"),
                   "broadcast", csBroadcast, "dev", inner},
                  reason) &&
               Ip({"-n", ns.Name(), "link", "set", inner, "up"}, reason);
    }

    // The driver of a network interface of the calling thread's namespace ("veth", "bridge" ...).
    static QString Driver(const QString& name) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return QString();
        }
        ethtool_drvinfo info{};
        info.cmd = ETHTOOL_GDRVINFO;
        ifreq request{};
        const QByteArray bytes = name.toLatin1().left(IFNAMSIZ - 1);
        std::memcpy(request.ifr_name, bytes.constData(), static_cast<size_t>(bytes.size()));
        request.ifr_data = reinterpret_cast<char*>(&info);
        const bool ok = ioctl(fd, SIOCETHTOOL, &request) == 0;
        close(fd);
        return ok ? QString::fromLatin1(info.driver) : QString();
    }

    bool pfCreated = false;
    std::unique_ptr<ClassNetworkNamespace> poBridge;
    std::array<std::unique_ptr<ClassNetworkNamespace>, 3> paHosts;
};
