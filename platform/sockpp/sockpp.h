#pragma once
// Everything of the socket layer in one include.
#include "platform/sockpp/datagram_socket.h"
#include "platform/sockpp/inet_address.h"
#include "platform/sockpp/socket.h"
