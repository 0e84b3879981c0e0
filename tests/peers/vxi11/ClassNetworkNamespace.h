// A network namespace that a test makes for itself: loopback up, veth links, deleted at the end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Needs root and iproute2. Create removes namespaces that test processes which have ended left
// behind. Sockets made inside RunInside stay in the namespace after the work returns.
class ClassNetworkNamespace {
public:
    ClassNetworkNamespace() = default;
    ~ClassNetworkNamespace();
    ClassNetworkNamespace(const ClassNetworkNamespace&) = delete;
    ClassNetworkNamespace& operator=(const ClassNetworkNamespace&) = delete;

    // Makes the namespace with its loopback interface up; reason says what failed.
    bool Create(QString& reason);
    const QString& Name() const { return psName; }

    // Joins this namespace and other with a veth pair; the addresses are CIDR texts such as
    // "10.201.0.1/24" and get their broadcast addresses.
    bool Connect(const ClassNetworkNamespace& other, const QString& addressHere,
                 const QString& addressThere, QString& reason) const;

    // Runs work on a thread that has entered the namespace and waits for it.
    bool RunInside(const std::function<void()>& work, QString& reason) const;

    // Runs a program inside the namespace; output gets its standard output and error.
    bool Execute(const QString& program, const QStringList& arguments, QByteArray& output,
                 qint32 timeoutMs) const;

    // Runs a program found on PATH through posix_spawn, which a multi-threaded process (and
    // ThreadSanitizer) can do safely. True when it exits with 0 within timeoutMs.
    static bool RunProcess(const QString& program, const QStringList& arguments, QByteArray& output,
                           qint32 timeoutMs);

private:
    static void RemoveLeftovers();

    static inline std::atomic<qint32> pcCounter{0};
    QString psName;
};
