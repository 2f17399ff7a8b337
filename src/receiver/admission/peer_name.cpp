#include "receiver/admission/peer_name.h"

std::string peer_name(const mg_connection *c) {
  char peer[64];
  mg_snprintf(peer, sizeof(peer), "%M", mg_print_ip_port, &c->rem);
  return peer;
}
