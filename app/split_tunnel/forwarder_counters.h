#pragma once

#include <QtGlobal>

namespace tarvolo {

// What the DNS forwarder has done since the program started, for a person
// to read: queries taken, answers given back, direct routes made for
// answers, and the times a budget was reached (a query dropped for the
// queries in flight, a connection pushed out for the TCP clients, an
// answer's addresses left without routes for the run's or a name's cap).
struct ForwarderCounters {
  quint64 queries = 0;
  quint64 answers = 0;
  quint64 routesMade = 0;
  quint64 capsReached = 0;
  // Client datagrams taken from the forwarder's socket, sent on or not.
  quint64 datagrams = 0;
};

}  // namespace tarvolo
