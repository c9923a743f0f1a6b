#pragma once
// TCP sockets on 127.0.0.1 at a port the system picks, for the tests' own
// servers.

// A socket bound to a free loopback port, not listening: connections to it
// are refused. The socket, with the port in `*port`, or -1.
int bindLoopback(int* port);

// A socket listening on a free loopback port with this backlog. The socket,
// with the port in `*port`, or -1.
int listenOnLoopback(int backlog, int* port);
