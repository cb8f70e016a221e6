// The session-bus transport of automation objects. Every automation value crosses the bus as a variant
// holding [type tag, payload], so that the receiver gets back exactly the type that was sent (a 16-bit
// integer stays one, a date stays a date); object references cross as (service, path). A value sent
// plainly by a bus tool (a text, a number, a truth value, an array) is taken by its bus type. Errors cross
// as a bus error whose text carries number, source and description.
#include "automation/bus.h"

#include "automation/calls.h"
#include "automation/error.h"
#include "classkeys.h"
#include "text.h"

#include "files/files.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace automation::bus {

namespace {

const QString kInterface = QStringLiteral("org.talvex.Automation");
const QString kRootPath = QStringLiteral("/automation");
const QString kErrorName = QStringLiteral("org.talvex.Automation.Error");
// A creation that reached a server after it gave up its name: the client asks again, and the bus starts
// a new copy.
const QString kEndingName = QStringLiteral("org.talvex.Automation.Ending");
// A late-bound call may run as long as the work it starts; creation includes starting the server.
constexpr int kCallTimeout = 0x7fffffff;
constexpr int kCreateTimeout = 120000;
constexpr int kReleaseTimeout = 10000;
constexpr int32_t kRemoteUnavailable = 462;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The session bus this program uses: the one it was started with, until it follows another (the user's
// next session, FollowSessionBus). Touched by the program's main thread only.
QString& FollowedConnection() {
    static QString name;
    return name;
}

QDBusConnection Session() {
    const QString& followed = FollowedConnection();
    return followed.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(followed);
}

QVariant Unwrap(QVariant q) {
    while (q.metaType() == QMetaType::fromType<QDBusVariant>()) q = q.value<QDBusVariant>().variant();
    return q;
}

QVariantList ToList(const QVariant& raw) {
    const QVariant q = Unwrap(raw);
    if (q.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QVariantList>(q.value<QDBusArgument>());
    return q.toList();
}

QStringList ToStrings(const QVariant& raw) {
    const QVariant q = Unwrap(raw);
    if (q.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QStringList>(q.value<QDBusArgument>());
    return q.toStringList();
}

// How object references are written and read; the server and the client differ.
class ObjectCodec {
public:
    virtual ~ObjectCodec() = default;
    virtual QStringList EncodeObject(const ObjectRef& object) = 0;
    virtual ObjectRef DecodeObject(const QStringList& reference) = 0;
};

QVariant Encode(const Variant& v, ObjectCodec& codec) {
    QVariant payload;
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: payload = QString(); break;
    case VarType::Integer: payload = QVariant::fromValue<qint16>(v.ToInt16()); break;
    case VarType::Long: payload = QVariant::fromValue<qint32>(v.ToInt32()); break;
    case VarType::Double:
    case VarType::Date: payload = v.ToDouble(); break;
    case VarType::String: payload = Q(v.ToString()); break;
    case VarType::Boolean: payload = v.ToBool(); break;
    case VarType::Error: payload = QVariant::fromValue<qint32>(v.ErrorCode()); break;
    case VarType::Object: payload = codec.EncodeObject(v.ToObject()); break;
    case VarType::Array: {
        QVariantList items;
        for (const auto& item : v.AsArray()) items << Encode(item, codec);
        payload = items;
        break;
    }
    case VarType::ByteArray: {
        const auto& b = v.AsBytes();
        payload = QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
        break;
    }
    }
    return QVariant::fromValue(QDBusVariant(QVariantList{QVariant::fromValue<uchar>(static_cast<uchar>(v.type())), payload}));
}

Variant Decode(const QVariant& raw, ObjectCodec& codec);

// A value as a bus tool sends it, without a type tag: its bus type decides.
Variant DecodePlain(const QVariant& q, ObjectCodec& codec) {
    const QMetaType t = q.metaType();
    if (t == QMetaType::fromType<QString>()) return Variant(S(q.toString()));
    if (t == QMetaType::fromType<bool>()) return Variant(q.toBool());
    if (t == QMetaType::fromType<uchar>() || t == QMetaType::fromType<short>())
        return Variant(static_cast<int16_t>(q.toInt()));
    if (t == QMetaType::fromType<ushort>() || t == QMetaType::fromType<int>()) return Variant(static_cast<int32_t>(q.toInt()));
    if (t == QMetaType::fromType<uint>() || t == QMetaType::fromType<qlonglong>() || t == QMetaType::fromType<qulonglong>()) {
        const double d = q.toDouble();
        if (d >= INT32_MIN && d <= INT32_MAX) return Variant(static_cast<int32_t>(d));
        return Variant(d);
    }
    if (t == QMetaType::fromType<double>()) return Variant(q.toDouble());
    if (t == QMetaType::fromType<QByteArray>()) {
        const QByteArray b = q.toByteArray();
        return Variant(std::vector<uint8_t>(b.begin(), b.end()));
    }
    if (t == QMetaType::fromType<QDBusObjectPath>()) return Variant(codec.DecodeObject({QString(), q.value<QDBusObjectPath>().path()}));
    if (t == QMetaType::fromType<QStringList>()) {
        std::vector<Variant> items;
        for (const auto& item : q.toStringList()) items.emplace_back(S(item));
        return Variant(std::move(items));
    }
    if (t == QMetaType::fromType<QVariantList>() || t == QMetaType::fromType<QDBusArgument>()) {
        std::vector<Variant> items;
        for (const auto& item : ToList(q)) items.push_back(Decode(item, codec));
        return Variant(std::move(items));
    }
    RaiseError(kTypeMismatch, {}, "A value of bus type " + std::string(t.name() ? t.name() : "?") + " cannot be passed");
}

// A tagged value is an array of two variants whose first is a byte.
bool IsTagged(const QVariant& q, QVariantList* pair) {
    if (q.metaType() != QMetaType::fromType<QVariantList>() &&
        !(q.metaType() == QMetaType::fromType<QDBusArgument>() && q.value<QDBusArgument>().currentSignature() == "av"))
        return false;
    *pair = ToList(q);
    return pair->size() == 2 && Unwrap((*pair)[0]).metaType() == QMetaType::fromType<uchar>();
}

Variant Decode(const QVariant& raw, ObjectCodec& codec) {
    QVariantList pair;
    const QVariant outer = Unwrap(raw);
    if (!IsTagged(outer, &pair)) return DecodePlain(outer, codec);
    const QVariant p = Unwrap(pair[1]);
    switch (static_cast<VarType>(Unwrap(pair[0]).toInt())) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::Null();
    case VarType::Integer: return Variant(static_cast<int16_t>(p.toInt()));
    case VarType::Long: return Variant(static_cast<int32_t>(p.toInt()));
    case VarType::Double: return Variant(p.toDouble());
    case VarType::Date: return Variant::Date(p.toDouble());
    case VarType::String: return Variant(S(p.toString()));
    case VarType::Boolean: return Variant(p.toBool());
    case VarType::Error: return Variant::ErrorValue(p.toInt());
    case VarType::Object: return Variant(codec.DecodeObject(ToStrings(p)));
    case VarType::Array: {
        std::vector<Variant> items;
        for (const auto& item : ToList(p)) items.push_back(Decode(item, codec));
        return Variant(std::move(items));
    }
    case VarType::ByteArray: {
        const QByteArray b = p.toByteArray();
        return Variant(std::vector<uint8_t>(b.begin(), b.end()));
    }
    }
    RaiseError(kTypeMismatch);
}

QVariantList EncodeList(const std::vector<Variant>& values, ObjectCodec& codec) {
    QVariantList list;
    for (const auto& v : values) list << Encode(v, codec);
    return list;
}

std::vector<Variant> DecodeList(const QVariant& raw, ObjectCodec& codec) {
    std::vector<Variant> values;
    for (const auto& item : ToList(raw)) values.push_back(Decode(item, codec));
    return values;
}

QString ErrorText(int32_t number, const std::string& source, const std::string& description) {
    // A line break written as a bare carriage return (the messages' composed texts) would make a terminal
    // write the next line over the first: on the bus it is a line feed.
    std::string text;
    for (size_t i = 0; i < description.size(); ++i)
        text += description[i] == '\r' && (i + 1 == description.size() || description[i + 1] != '\n') ? '\n' : description[i];
    return QString::number(number) + '\n' + Q(source) + '\n' + Q(text);
}

// Raises the error a failed reply carries; a failure of the bus itself is error 'unavailable'.
[[noreturn]] void RaiseReply(const QDBusMessage& reply, int32_t busFailure, const std::string& what) {
    if (reply.errorName() == kErrorName) {
        const QStringList parts = reply.errorMessage().split('\n');
        if (parts.size() >= 3)
            throw AutomationError(parts[0].toInt(), S(parts[1]), S(parts.mid(2).join('\n')));
    }
    throw AutomationError(busFailure, what, StandardErrorText(busFailure) + " (" + S(reply.errorMessage()) + ")");
}

// --- the client's side ---

std::mutex outgoingMutex;
OutgoingCalls& Outgoing() {
    static OutgoingCalls settings;
    return settings;
}

struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
};

// Threads that wait for the answers of pending calls, so that the caller can wait with a time-out
// (the bus offers a wait without one only). Each waits for one call at a time; one more starts when all
// are waiting; they live as long as the process.
class AnswerWaiters {
public:
    static AnswerWaiters& Instance() {
        static AnswerWaiters* const waiters = new AnswerWaiters;  // never destroyed: its threads outlive main
        return *waiters;
    }
    void Watch(QDBusPendingCall call, std::shared_ptr<PendingAnswer> answer) {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(call), std::move(answer)});
        if (jobs_.size() > idle_)
            std::thread([this] { Run(); }).detach();
        else
            work_.notify_one();
    }

private:
    struct Job {
        QDBusPendingCall call;
        std::shared_ptr<PendingAnswer> answer;
    };
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (jobs_.empty()) {
                ++idle_;
                work_.wait(lock);
                --idle_;
            }
            {
                Job job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job.call.waitForFinished();
                {
                    std::lock_guard done(job.answer->mutex);
                    job.answer->done = true;
                }
                job.answer->arrived.notify_all();
            }
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> jobs_;
    size_t idle_ = 0;
};

// Sends a call and waits for its answer. Without a pending question the wait is the bus's own blocking
// call; with one, the caller is asked each time the pending time-out passes without an answer.
QDBusMessage CallAndWait(QDBusConnection bus, const QDBusMessage& m, int busTimeout, const std::string& server) {
    const OutgoingCalls settings = GetOutgoingCalls();
    if (!settings.stillPending || settings.requestPendingTimeout.count() <= 0)
        return bus.call(m, QDBus::Block, busTimeout);
    auto answer = std::make_shared<PendingAnswer>();
    QDBusPendingCall pending = bus.asyncCall(m, busTimeout);
    AnswerWaiters::Instance().Watch(pending, answer);
    std::unique_lock lock(answer->mutex);
    while (!answer->arrived.wait_for(lock, settings.requestPendingTimeout, [&] { return answer->done; })) {
        lock.unlock();
        const bool wait = settings.stillPending(settings.dialogTitle, server);
        lock.lock();
        if (!wait && !answer->done)
            throw AutomationError(kCallCancelled, server, "The call to " + server + " was given up while it waited for an answer.");
    }
    lock.unlock();
    pending.waitForFinished();
    return pending.reply();
}


class RemoteObject;

class ClientCodec : public ObjectCodec {
public:
    QStringList EncodeObject(const ObjectRef& object) override;
    ObjectRef DecodeObject(const QStringList& reference) override;
    std::map<std::string, std::weak_ptr<RemoteObject>> proxies;  // service + path -> the one proxy
};

ClientCodec& Client() {
    static ClientCodec codec;
    return codec;
}

// A remote object as the client holds it: every call goes to the server; the server's hold on the
// object is released when the last local reference goes.
class RemoteObject : public Dispatch {
public:
    // An object lives on the bus it came from: once the program follows another bus, it is out of reach.
    RemoteObject(std::string service, std::string path)
        : service_(std::move(service)), path_(std::move(path)), bus_(Session()) {}
    ~RemoteObject() override {
        if (!bus_.isConnected()) return;
        QDBusMessage m = QDBusMessage::createMethodCall(Q(service_), Q(path_), kInterface, "Release");
        m << QVariant::fromValue<qint64>(holds_);
        m.setAutoStartService(false);
        // Waited for like any call, so that no release is still on its way when the process ends.
        bus_.call(m, QDBus::Block, kReleaseTimeout);
    }

    // The class's name and member table, asked of the server once.
    std::string_view ClassName() const override {
        Describe();
        return className_;
    }
    std::vector<MemberInfo> Members() const override {
        Describe();
        std::vector<MemberInfo> members;
        for (const auto& m : members_)
            members.push_back({m.name, m.info.kind, m.info.dispid, m.info.required, m.info.optional, m.info.byRef});
        return members;
    }

    Variant Invoke(std::string_view name, CallKind kind, std::vector<Variant>& args) override {
        return Call("Invoke", Q(std::string(name)), kind, args);
    }
    Variant InvokeId(int32_t dispid, CallKind kind, std::vector<Variant>& args) override {
        return Call("InvokeId", QVariant::fromValue<qint32>(dispid), kind, args);
    }

    const std::string& Service() const { return service_; }
    const std::string& Path() const { return path_; }
    void AddHold() { ++holds_; }

private:
    Variant Call(const char* method, const QVariant& member, CallKind kind, std::vector<Variant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(Q(service_), Q(path_), kInterface, method);
        m << member << QVariant::fromValue<uchar>(static_cast<uchar>(kind)) << EncodeList(args, Client());
        const QDBusMessage reply = CallAndWait(bus_, m, kCallTimeout, service_);
        if (reply.type() != QDBusMessage::ReplyMessage) RaiseReply(reply, kRemoteUnavailable, service_);
        const QVariantList out = reply.arguments();
        if (out.size() != 2) RaiseError(kRemoteUnavailable, service_);
        std::vector<Variant> back = DecodeList(out[1], Client());
        // By-reference arguments come back changed; the others come back as they went.
        for (size_t i = 0; i < args.size() && i < back.size(); ++i) args[i] = std::move(back[i]);
        return Decode(out[0], Client());
    }

    void Describe() const {
        if (described_) return;
        QDBusMessage m = QDBusMessage::createMethodCall(Q(service_), Q(path_), kInterface, "Describe");
        const QDBusMessage reply = bus_.call(m, QDBus::Block, kCallTimeout);
        if (reply.type() != QDBusMessage::ReplyMessage) RaiseReply(reply, kRemoteUnavailable, service_);
        const QVariantList out = reply.arguments();
        className_ = S(out.value(0).toString());
        for (const auto& row : ToList(out.value(1))) {
            const QVariantList f = ToList(row);
            if (f.size() != 6) continue;
            members_.push_back({S(Unwrap(f[0]).toString()),
                                MemberInfo{{}, static_cast<CallKind>(Unwrap(f[1]).toInt()), Unwrap(f[2]).toInt(),
                                           static_cast<uint8_t>(Unwrap(f[3]).toInt()),
                                           static_cast<uint8_t>(Unwrap(f[4]).toInt()),
                                           static_cast<uint32_t>(Unwrap(f[5]).toUInt())}});
        }
        described_ = true;
    }

    struct RemoteMember {
        std::string name;  // owns the text the member description points at
        MemberInfo info;
    };

    std::string service_, path_;
    QDBusConnection bus_;
    qint64 holds_ = 1;
    mutable bool described_ = false;
    mutable std::string className_;
    mutable std::vector<RemoteMember> members_;
};

QStringList ClientCodec::EncodeObject(const ObjectRef& object) {
    if (!object) return {};
    if (auto* remote = dynamic_cast<RemoteObject*>(object.get())) return {Q(remote->Service()), Q(remote->Path())};
    RaiseError(kTypeMismatch, {}, "An object of this process cannot be passed to another process");
}

ObjectRef ClientCodec::DecodeObject(const QStringList& reference) {
    if (reference.size() != 2) return nullptr;
    const std::string service = S(reference[0]), path = S(reference[1]);
    auto& slot = proxies[service + '\n' + path];
    if (auto live = slot.lock()) {
        live->AddHold();  // the server counted one more hand-out
        return live;
    }
    auto proxy = std::make_shared<RemoteObject>(service, path);
    slot = proxy;
    return proxy;
}

} // namespace

// --- the server's side ---

// What shell tools see of the objects (gdbus, busctl): the one interface every object has.
const char* const kIntrospection =
    "  <interface name=\"org.talvex.Automation\">\n"
    "    <method name=\"Create\"><arg name=\"clsid\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"object\" type=\"as\" direction=\"out\"/></method>\n"
    "    <method name=\"Invoke\"><arg name=\"member\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"kind\" type=\"y\" direction=\"in\"/><arg name=\"arguments\" type=\"av\" direction=\"in\"/>"
    "<arg name=\"result\" type=\"v\" direction=\"out\"/><arg name=\"arguments\" type=\"av\" direction=\"out\"/></method>\n"
    "    <method name=\"InvokeId\"><arg name=\"dispid\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"kind\" type=\"y\" direction=\"in\"/><arg name=\"arguments\" type=\"av\" direction=\"in\"/>"
    "<arg name=\"result\" type=\"v\" direction=\"out\"/><arg name=\"arguments\" type=\"av\" direction=\"out\"/></method>\n"
    "    <method name=\"Describe\"><arg name=\"class\" type=\"s\" direction=\"out\"/>"
    "<arg name=\"members\" type=\"av\" direction=\"out\"/></method>\n"
    "    <method name=\"Release\"><arg name=\"count\" type=\"x\" direction=\"in\"/></method>\n"
    "  </interface>\n";

constexpr auto kDefaultUntrackedGrace = std::chrono::minutes(10);

struct ClassServer::State : public QDBusVirtualObject, public ObjectCodec {
    // The bus the classes are served on, taken when they start to be served.
    QDBusConnection bus{QString()};
    std::string service;
    std::span<const ServerClass> classes;
    // Each object handed out, with the references each client holds (by the client's bus name).
    struct Held {
        ObjectRef object;
        std::map<QString, qint64> holds;
    };
    std::map<QString, Held> byPath;
    std::map<const Dispatch*, QString> pathOf;
    quint64 next = 1;
    std::function<void()> onLastRelease;
    bool started = false;

    // Clients: those that said they release what they hold, and when an untracked one left the bus.
    std::set<QString> tracked;
    std::map<QString, std::chrono::steady_clock::time_point> leftAt;
    std::chrono::milliseconds grace = kDefaultUntrackedGrace;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    QTimer expiry;

    // One call at a time: work that arrives while a call is answered waits here.
    struct Work {
        enum Kind { Call, Left, Expired } kind;
        QDBusMessage message;  // of a call
        QString client;        // of the other two
    };
    std::deque<Work> waiting;
    bool answering = false;
    bool withdrawn = false;
    QString caller;  // the client of the call being answered

    QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }

    void Watch(const QString& client) {
        if (client.isEmpty() || !watcher || watcher->watchedServices().contains(client)) return;
        watcher->addWatchedService(client);
        // A client may have left before the watch was set (it sent its call and ended).
        QDBusConnectionInterface* daemon = bus.interface();
        if (daemon && !daemon->isServiceRegistered(client).value()) waiting.push_back({Work::Left, {}, client});
    }

    QStringList EncodeObject(const ObjectRef& object) override {
        if (!object) return {};
        if (auto* remote = dynamic_cast<RemoteObject*>(object.get())) return {Q(remote->Service()), Q(remote->Path())};
        auto found = pathOf.find(object.get());
        QString path;
        if (found != pathOf.end()) {
            path = found->second;
        } else {
            path = kRootPath + "/o" + QString::number(next++);
            pathOf[object.get()] = path;
            byPath[path].object = object;
        }
        ++byPath[path].holds[caller];
        Watch(caller);
        return {Q(service), path};
    }

    ObjectRef DecodeObject(const QStringList& reference) override {
        if (reference.size() != 2) return nullptr;
        if (reference[0].isEmpty() || S(reference[0]) == service) {
            auto found = byPath.find(reference[1]);
            if (found == byPath.end()) RaiseError(kObjectNotSet, service);
            return found->second.object;
        }
        return Client().DecodeObject(reference);
    }

    // Drops an object nobody holds any more; the last one gone is announced.
    void DropIfUnheld(std::map<QString, Held>::iterator found) {
        if (!found->second.holds.empty()) return;
        // The object may release others as it goes: it is taken out of the tables first.
        ObjectRef object = std::move(found->second.object);
        pathOf.erase(object.get());
        byPath.erase(found);
        object.reset();
        if (byPath.empty() && onLastRelease) onLastRelease();
    }

    // A call on an object by a client that holds none of it takes over what clients that left hold, so
    // that a shell tool can go on with an object a previous call of it received.
    void Adopt(Held& held) {
        if (held.holds.count(caller)) return;
        qint64 taken = 0;
        for (auto it = held.holds.begin(); it != held.holds.end();) {
            if (leftAt.count(it->first)) {
                taken += it->second;
                it = held.holds.erase(it);
            } else {
                ++it;
            }
        }
        if (taken > 0) {
            held.holds[caller] += taken;
            Watch(caller);
        }
    }

    // Gives back `count` references (at least 1); a count beyond what the client holds gives back all.
    void Release(const QString& path, qint64 count) {
        auto found = byPath.find(path);
        if (found == byPath.end()) return;
        Adopt(found->second);
        auto mine = found->second.holds.find(caller);
        if (mine == found->second.holds.end()) return;
        if (count >= mine->second)
            found->second.holds.erase(mine);
        else
            mine->second -= count;
        DropIfUnheld(found);
    }

    // Everything the client holds goes (it left the bus, or left it long enough ago).
    void ReleaseClient(const QString& client) {
        leftAt.erase(client);
        tracked.erase(client);
        std::vector<QString> paths;
        for (auto& [path, held] : byPath)
            if (held.holds.erase(client)) paths.push_back(path);
        for (const auto& path : paths) {
            auto found = byPath.find(path);
            if (found != byPath.end()) DropIfUnheld(found);
        }
    }

    void ClientLeft(const QString& client) {
        if (watcher) watcher->removeWatchedService(client);
        if (tracked.count(client)) {
            ReleaseClient(client);
            return;
        }
        bool holds = false;
        for (const auto& [path, held] : byPath) holds = holds || held.holds.count(client);
        if (holds) leftAt[client] = std::chrono::steady_clock::now();
    }

    void Expire() {
        const auto now = std::chrono::steady_clock::now();
        std::vector<QString> due;
        for (const auto& [client, when] : leftAt)
            if (now - when >= grace) due.push_back(client);
        for (const auto& client : due) Enqueue({Work::Expired, {}, client});
    }

    QDBusMessage Answer(const QDBusMessage& m) {
        const QString member = m.member();
        const QVariantList a = m.arguments();
        if (member == "Create" && withdrawn)
            return m.createErrorReply(kEndingName, Q(service) + " is ending");
        if (member == "Create") {
            const std::string clsid = S(a.value(0).toString());
            if (a.size() > 1 && Unwrap(a[1]).toBool()) tracked.insert(caller);
            std::string served;
            for (const auto& c : classes) {
                if (text::SameNoCase(c.entry.clsid, clsid)) return m.createReply(QVariant(EncodeObject(c.create())));
                served += (served.empty() ? "" : ", ") + std::string(c.entry.clsid) + " (" + std::string(c.entry.progId) + ")";
            }
            RaiseError(kCannotCreateObject, clsid,
                       StandardErrorText(kCannotCreateObject) + ": " + service + " makes no object of the class " +
                           clsid + "; its classes are " + served);
        }
        if (member == "Release") {
            // A count below one would take nothing back (or, subtracted, add references that nobody holds).
            const qint64 count = Unwrap(a.value(0)).toLongLong();
            if (count < 1)
                RaiseError(kInvalidProcedureCall, service,
                           StandardErrorText(kInvalidProcedureCall) + ": Release gives back a number of references, "
                           "at least 1; " + std::to_string(count) + " is not one");
            Release(m.path(), count);
            return m.createReply();
        }
        auto held = byPath.find(m.path());
        if (held == byPath.end())
            RaiseError(kObjectNotSet, service,
                       StandardErrorText(kObjectNotSet) + ": " + S(m.path()) +
                           " is no object here (it was released, or handed out by a copy of " + service +
                           " that has ended since)");
        Adopt(held->second);
        ObjectRef object = held->second.object;  // kept alive for the call even if released meanwhile
        if (member == "Describe") {
            QVariantList rows;
            for (const auto& info : object->Members())
                rows << QVariant(QVariantList{Q(std::string(info.name)), QVariant::fromValue<uchar>(static_cast<uchar>(info.kind)),
                                              QVariant::fromValue<qint32>(info.dispid), QVariant::fromValue<uchar>(info.required),
                                              QVariant::fromValue<uchar>(info.optional), QVariant::fromValue<quint32>(info.byRef)});
            return m.createReply(QVariantList{Q(std::string(object->ClassName())), QVariant(rows)});
        }
        std::vector<Variant> args = DecodeList(a.value(2), *this);
        const auto kind = static_cast<CallKind>(Unwrap(a.value(1)).toInt());
        Variant result = member == "InvokeId" ? object->InvokeId(Unwrap(a.value(0)).toInt(), kind, args)
                                              : object->Invoke(S(Unwrap(a.value(0)).toString()), kind, args);
        return m.createReply(QVariantList{Encode(result, *this), QVariant(EncodeList(args, *this))});
    }

    void Run(const Work& w) {
        if (w.kind == Work::Left) return ClientLeft(w.client);
        if (w.kind == Work::Expired) {
            auto when = leftAt.find(w.client);
            if (when != leftAt.end() && std::chrono::steady_clock::now() - when->second >= grace) ReleaseClient(w.client);
            return;
        }
        const QDBusMessage& m = w.message;
        caller = m.service();
        QDBusMessage reply;
        try {
            reply = Answer(m);
        } catch (const AutomationError& e) {
            reply = m.createErrorReply(kErrorName, ErrorText(e.number(), e.source(), e.description()));
        } catch (const std::exception& e) {
            reply = m.createErrorReply(kErrorName, ErrorText(440, service, e.what()));
        }
        caller.clear();
        if (m.isReplyRequired()) bus.send(reply);
    }

    // Work is done in arrival order, never inside other work.
    void Enqueue(Work w) {
        waiting.push_back(std::move(w));
        if (answering) return;
        answering = true;
        while (!waiting.empty()) {
            Work next = std::move(waiting.front());
            waiting.pop_front();
            Run(next);
        }
        answering = false;
    }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        if (!m.interface().isEmpty() && m.interface() != kInterface) return false;
        // Each method with the argument types it takes (Create's flag is our own clients' only).
        static const std::map<QString, QStringList> signatures{{"Create", {"s", "sb"}},   {"Release", {"x"}},
                                                               {"Invoke", {"syav"}},      {"InvokeId", {"iyav"}},
                                                               {"Describe", {""}}};
        const auto known = signatures.find(m.member());
        if (known == signatures.end()) {
            // Said plainly: the bus's own answer would be that the object path does not exist.
            if (m.interface().isEmpty()) return false;
            QStringList names;
            for (const auto& [name, types] : signatures) names << name;
            connection.send(m.createErrorReply(QDBusError::UnknownMethod,
                                               "No method " + m.member() + " in " + kInterface + "; its methods are " +
                                                   names.join(", ")));
            return true;
        }
        // Values of other types than the method takes are refused before they are read.
        if (!known->second.contains(m.signature())) {
            connection.send(m.createErrorReply(QDBusError::InvalidArgs,
                                               m.member() + " takes arguments of the types '" +
                                                   known->second.join("' or '") + "', not '" + m.signature() + "'"));
            return true;
        }
        Enqueue({Work::Call, m, {}});
        return true;
    }
};

ClassServer::ClassServer(std::string serviceName, std::span<const ServerClass> classes)
    : state_(std::make_unique<State>()) {
    state_->service = std::move(serviceName);
    state_->classes = classes;
}

ClassServer::~ClassServer() {
    if (state_->started) {
        QDBusConnection& c = state_->bus;
        c.unregisterService(Q(state_->service));
        c.unregisterObject(kRootPath, QDBusConnection::UnregisterTree);
    }
}

void ClassServer::Start() {
    state_->bus = Session();
    QDBusConnection c = state_->bus;
    if (!c.isConnected())
        RaiseError(kCannotCreateObject, state_->service, "No session bus: " + S(c.lastError().message()));
    if (!c.registerVirtualObject(kRootPath, state_.get(), QDBusConnection::SubPath))
        RaiseError(kCannotCreateObject, state_->service, "Cannot export the objects of " + state_->service);
    state_->started = true;
    State* state = state_.get();
    state->watcher = std::make_unique<QDBusServiceWatcher>(QString(), c, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(state->watcher.get(), &QDBusServiceWatcher::serviceUnregistered,
                     [state](const QString& client) { state->Enqueue({State::Work::Left, {}, client}); });
    QObject::connect(&state->expiry, &QTimer::timeout, [state] { state->Expire(); });
    state->expiry.start(1000);
    if (!c.registerService(Q(state_->service)))
        RaiseError(kCannotCreateObject, state_->service, "The service name " + state_->service + " is taken");
}

void ClassServer::Withdraw() {
    if (!state_->started || state_->withdrawn) return;
    state_->withdrawn = true;
    state_->bus.unregisterService(Q(state_->service));
}

bool ClassServer::Connected() const { return state_->started && state_->bus.isConnected(); }

long ClassServer::HeldObjects() const { return static_cast<long>(state_->byPath.size()); }

void ClassServer::OnLastRelease(std::function<void()> callback) { state_->onLastRelease = std::move(callback); }

void ClassServer::SetUntrackedGrace(std::chrono::milliseconds grace) { state_->grace = grace; }

bool ClassServer::Answering() const { return state_->answering; }

bool SessionBusConnected() { return Session().isConnected(); }

void FollowSessionBus(const std::string& address) {
    static int followed = 0;
    const QString name = QStringLiteral("follow-") + QString::number(++followed);
    QDBusConnection c = QDBusConnection::connectToBus(Q(address), name);
    if (!c.isConnected()) {
        const std::string why = S(c.lastError().message());
        QDBusConnection::disconnectFromBus(name);
        RaiseError(kCannotCreateObject, address,
                   StandardErrorText(kCannotCreateObject) + ": the session bus " + address + " cannot be reached (" +
                       why + ")");
    }
    QString& current = FollowedConnection();
    const QString before = current;
    current = name;
    if (!before.isEmpty()) QDBusConnection::disconnectFromBus(before);
    // The process's environment stays as it is: the bus's own thread may read it at any moment. Programs
    // started from now on are told of the new bus by the caller (process::SetChildEnvironment).
}

std::string ServiceFolder() {
    namespace fs = std::filesystem;
    // Where the session bus looks for the user's services: an absolute XDG_DATA_HOME, else the home's (also
    // when HOME is not set: a folder in the shared temporary folder could be another user's).
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return (fs::path(data) / "dbus-1" / "services").string();
    return (files::userHomeDirectory() / ".local" / "share" / "dbus-1" / "services").string();
}

namespace {

// Arguments of the service file's Exec line, quoted for the bus's shell-like reading.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ServiceFile(const std::string& serviceName) {
    return (std::filesystem::path(ServiceFolder()) / (serviceName + ".service")).string();
}

// A running bus reads its services folders when it starts; one that did not exist then (a user's first
// registration) is looked into only after the bus reads its configuration again. Without a bus there is
// nothing to tell: the next one reads the folder at its start.
void ReloadBusConfiguration() {
    QDBusConnection c = Session();
    if (!c.isConnected()) return;
    c.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "ReloadConfig"),
           QDBus::Block, 5000);
}

} // namespace

void RegisterLocalServerClass(const ClassEntry& entry, const std::string& serviceName, const std::string& program,
                              const std::vector<std::string>& arguments) {
    detail::WriteClassKeys(entry, "LocalServer32", serviceName);
    // The program the bus starts must find the installation this registration was written into: the
    // folders the suite's own settings name go with it.
    std::string exec;
    for (const char* name : {"SUITE_REGISTRY_ROOT", "SUITE_WINDOWS_DIR"})
        if (const char* value = std::getenv(name); value && *value)
            exec += (exec.empty() ? "/usr/bin/env " : " ") + Quote(std::string(name) + "=" + value);
    exec += (exec.empty() ? "" : " ") + Quote(program);
    for (const auto& a : arguments) exec += ' ' + Quote(a);
    // Written beside the file and put in its place whole: a full disk or a crash leaves the earlier
    // registration as it was, never a half file the bus would refuse. The user's services folder is the
    // bus's own store: made at a first registration.
    try {
        files::replaceFile(ServiceFile(serviceName), "[D-BUS Service]\nName=" + serviceName + "\nExec=" + exec + "\n",
                           files::Holds::Plain, files::Folders::Made);
    } catch (const std::system_error& e) {
        RaiseError(kInvalidProcedureCall, serviceName, std::string("Unable to write the bus's service file: ") + e.what());
    }
    ReloadBusConfiguration();
}

void UnregisterLocalServerClass(const ClassEntry& entry, const std::string& serviceName) {
    detail::RemoveClassKeys(entry);
    std::error_code ec;
    std::string file;
    try {
        file = ServiceFile(serviceName);
    } catch (const std::system_error& e) {
        RaiseError(kInvalidProcedureCall, serviceName, std::string("Unable to find the bus's service file: ") + e.what());
    }
    if (files::removeFile(file, ec)) ReloadBusConfiguration();
}

ObjectRef CreateRemoteObject(const std::string& serviceName, const std::string& clsid) {
    QDBusConnection c = Session();
    if (!c.isConnected())
        RaiseError(kCannotCreateObject, clsid,
                   StandardErrorText(kCannotCreateObject) + " (no session bus: " + S(c.lastError().message()) + ")");
    QDBusMessage m = QDBusMessage::createMethodCall(Q(serviceName), kRootPath, kInterface, "Create");
    // This client releases what it holds, and the server may release it all when the client ends.
    m << Q(clsid) << true;
    QDBusMessage reply = c.call(m, QDBus::Block, kCreateTimeout);
    // A server that was ending when the call reached it refused it or left without answering; once its
    // name is free the bus starts a new copy for the same call.
    const auto ended = [](const QDBusMessage& r) {
        return r.type() == QDBusMessage::ErrorMessage &&
               (r.errorName() == kEndingName || (r.errorName() == "org.freedesktop.DBus.Error.NoReply" &&
                                                 r.errorMessage().contains("disconnected")));
    };
    for (int again = 0; again < 3 && ended(reply); ++again) {
        if (reply.errorName() == kEndingName) QThread::msleep(50);
        reply = c.call(m, QDBus::Block, kCreateTimeout);
    }
    if (reply.type() != QDBusMessage::ReplyMessage) RaiseReply(reply, kCannotCreateObject, clsid);
    ObjectRef object = Client().DecodeObject(ToStrings(reply.arguments().value(0)));
    if (!object) RaiseError(kCannotCreateObject, clsid);
    return object;
}

} // namespace automation::bus

namespace automation {

void SetOutgoingCalls(OutgoingCalls settings) {
    std::lock_guard lock(bus::outgoingMutex);
    bus::Outgoing() = std::move(settings);
}

OutgoingCalls GetOutgoingCalls() {
    std::lock_guard lock(bus::outgoingMutex);
    return bus::Outgoing();
}

} // namespace automation
