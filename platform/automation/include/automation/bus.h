// Automation objects in another process, over the session bus. A program that serves classes takes a
// service name on the bus and answers creation and late-bound calls there; it is started by the bus
// (activation) from a service file written when the program registers itself. Clients reach it through
// CreateObject like any other class: the object they get forwards every late-bound call, by-reference
// arguments and errors included, and releases the remote object when the last reference goes.
//
// The server answers one call at a time: a call that arrives while another is being answered (the
// first one letting window messages run) waits until that one has its reply. What a client process
// holds is released when it leaves the bus, however it ends; a client that did not say it keeps its
// references for itself (a shell tool, one connection per call) keeps them for a while after each call,
// and whoever calls the object next takes them over.
#pragma once

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "automation/server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace automation::bus {

// Serves classes of this program under a service name. The program's Qt event loop carries the calls
// (a QCoreApplication must exist before Start).
class ClassServer {
public:
    ClassServer(std::string serviceName, std::span<const ServerClass> classes);
    ~ClassServer();
    ClassServer(const ClassServer&) = delete;
    ClassServer& operator=(const ClassServer&) = delete;

    // Takes the service name on the session bus this program uses (see FollowSessionBus); raises 429 when
    // there is no session bus or the name is taken.
    void Start();
    // Gives up the service name before the program ends, so that the next client's creation starts a new
    // copy; a creation already on its way here is refused with a reply that makes the client ask again.
    void Withdraw();
    // Objects that clients still hold.
    long HeldObjects() const;
    // Called whenever clients have released the last object they held.
    void OnLastRelease(std::function<void()> callback);
    // How long the references of a client that left without saying it keeps them wait for another
    // caller to take them over (ten minutes unless set).
    void SetUntrackedGrace(std::chrono::milliseconds grace);
    // True while a call is being answered.
    bool Answering() const;
    // False once the bus the classes are served on has ended (the session is over): nothing reaches them
    // there any more.
    bool Connected() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Registration of a served class: its keys (LocalServer32 names the service) and the bus's service file
// that starts the program (program path and its arguments) when a client asks for the service, with the
// suite's installation folders (SUITE_REGISTRY_ROOT, SUITE_WINDOWS_DIR) as they are set at registration.
// The running session bus is told to read its configuration again, so that it knows the service at once
// even when its services folder was only made now.
void RegisterLocalServerClass(const ClassEntry& entry, const std::string& serviceName, const std::string& program,
                              const std::vector<std::string>& arguments = {});
void UnregisterLocalServerClass(const ClassEntry& entry, const std::string& serviceName);
// Whether the session bus this program uses is still there.
bool SessionBusConnected();
// Makes the bus at `address` this program's session bus (after its own session's bus ended, the user's
// next one): classes served from now on and calls to other programs' objects go there. The process's
// environment is left alone (threads read it); the caller tells the programs it starts of the new bus.
// Raises 429 naming the address when that bus cannot be reached.
void FollowSessionBus(const std::string& address);

// The user's folder of bus service files ($XDG_DATA_HOME/dbus-1/services, else ~/.local/share/...).
std::string ServiceFolder();

// The client's side, used by CreateObject for LocalServer32 classes.
ObjectRef CreateRemoteObject(const std::string& serviceName, const std::string& clsid);

} // namespace automation::bus
