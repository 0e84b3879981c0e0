// An event handler bound with the receiver it belongs to: it runs only while that receiver lives.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

// The one rule for receivers that have gone: a handler bound with a receiver is never called once
// the receiver is destroyed; a handler bound without one (nullptr) runs as long as it is bound.
// UI thread only.
template <typename Signature> class ClassGuardedHandler {
public:
    using Handler = std::function<Signature>;

    // Binds handler for receiver; an empty handler unbinds.
    void Bind(QObject* receiver, Handler handler) {
        pdelHandler = std::move(handler);
        poReceiver = receiver;
        pfGuarded = receiver != nullptr;
    }

    void Unbind() { Bind(nullptr, {}); }

    // True when a call would reach a handler.
    bool Bound() const { return pdelHandler && (!pfGuarded || poReceiver); }

    // Calls the handler when Bound; a copy runs, so the handler may rebind or unbind itself.
    template <typename... Args> bool Raise(Args&&... args) const {
        if (!Bound()) {
            return false;
        }
        const Handler handler = pdelHandler;
        handler(std::forward<Args>(args)...);
        return true;
    }

private:
    Handler pdelHandler;
    QPointer<QObject> poReceiver;
    bool pfGuarded = false;
};
