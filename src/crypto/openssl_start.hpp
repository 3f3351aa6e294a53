#pragma once

// How the program's own OpenSSL starts. Every command is a new process and
// most only derive a socket name: reading the system's OpenSSL
// configuration, loading the texts of its errors (which no message of ours
// shows) and freeing its tables at exit were a third of what such a command
// computes.

namespace quenlatch_crypto {

// Called first in main, before anything uses OpenSSL: the configuration is
// left unread until TLS needs it, the library's error texts and its old
// table of cipher names unloaded, and nothing is freed at exit (the
// process's memory goes with it).
void start_openssl_without_configuration();

// Reads the system's OpenSSL configuration (its TLS defaults, OPENSSL_CONF)
// once; called before a TLS context is made.
void load_openssl_configuration();

}  // namespace quenlatch_crypto
