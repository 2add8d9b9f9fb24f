// The handles a library has issued and not yet closed, so that every entry
// point can tell its own live objects from anything else a host passes: a
// handle already closed, one of another library, a made-up number. Such a
// handle is refused with the call's error status and nothing behind it is
// read, let alone freed twice.
//
// A handle is not the object's address but a token: the n-th handle a
// library issues is n times an odd constant modulo 2^63, so tokens never
// repeat within a process (a closed handle stays dead even when a new
// object reuses the memory of the old one), are never 0 and are far from
// small numbers.
//
// This is process state, the one kind the libraries keep: telling a stale
// or foreign handle apart needs a record of which handles are live, and an
// index-and-generation table would be the same record in another form. It
// is private to each library (each shared library links its own copy with
// hidden symbols, so the map libraries never accept each other's sessions),
// created on first use, guarded by a mutex, and never destroyed, so that a
// host thread still calling while the process exits finds it intact. It
// holds only the token of each live object; the objects stay owned by
// their handles.
#ifndef TAVREL_HANDLE_REGISTRY_H
#define TAVREL_HANDLE_REGISTRY_H

#include <cstdint>

namespace tavrel {

// Registers object and returns its new token; 0 where the registry cannot
// grow (no memory), and then nothing is registered.
std::uint64_t issueHandle(void *object);

// The object registered under token, or nullptr if the token is not live.
void *findHandle(std::uint64_t token);

// Unregisters a live token and returns its object (the caller then
// destroys it); nullptr, changing nothing, if the token is not live.
void *retireHandle(std::uint64_t token);

} // namespace tavrel

#endif
