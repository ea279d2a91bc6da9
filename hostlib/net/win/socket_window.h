// The hidden window that receives the readiness notifications of every Socket of the
// user-interface thread (WSAAsyncSelect) and turns each into a call of its listener.
#pragma once

#include <winsock2.h>

#include <functional>

namespace vantor::hostlib::net {

// Called with the event bit and the error code that came with it.
using SocketListener = std::function<void(int event, int error)>;

// Requests the events for the socket, delivered to the listener; false (WSAGetLastError set)
// when the window cannot be made or the request fails.
bool WatchSocket(SOCKET socket, long events, SocketListener listener);
// Forgets the socket's listener; notifications still queued for it are dropped.
void ForgetSocket(SOCKET socket);

}  // namespace vantor::hostlib::net
