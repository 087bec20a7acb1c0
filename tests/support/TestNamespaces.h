#pragma once

#include <string>

// Network namespaces for the test beds (netsim, the real NetworkManager) when
// the tests do not run as root. A test program that will make namespaces
// re-executes itself inside a user namespace of its own, where it is root over
// the namespaces it makes and nowhere else; where the machine allows no user
// namespaces, under sudo when sudo asks for no password.
//
// Inside, the program has a network namespace of its own (its loopback up,
// nothing else: the marked tests reach only what they start), and /run is a
// private copy of the host's /run with an empty "netns" folder, so that
// "ip netns" names namespaces without touching the host's.
//
// Used by the tests and by bench/; it has no test framework in it.
namespace testsupport::namespaces {

// Call at the start of main(), before any namespace is made. `needed` says
// whether the tests this run selected make namespaces. Does not return when it
// re-executes the program; returns when this process goes on as it is: it is
// root (the host's or a user namespace's), nothing needs namespaces, or none can
// be made here (`Unavailable()` then says why).
void Enter(char** argv, bool needed);

// Why this process cannot make network namespaces; empty when it can.
std::string Unavailable();

// Why a process of the user `name` cannot be run from here (runuser), empty
// when it can: in a user namespace only the mapped users exist.
std::string UserUnavailable(const std::string& name);

// Brings up the loopback of the calling thread's network namespace, which a new
// namespace starts without; false (errno set) when it cannot.
bool LoopbackUp();

// How this process may make namespaces: "root", "user namespace" or "sudo";
// empty when it may not.
std::string Mode();

} // namespace testsupport::namespaces
