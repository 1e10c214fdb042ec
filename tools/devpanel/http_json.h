#pragma once

#include <httplib.h>

#include <string>

#include "accounts.h"

// JSON over HTTP as the panel speaks it.
namespace devpanel {

void sendJson(httplib::Response& response, int status, const Json& body);

// The request's body as a JSON object; otherwise answers 400 "bad_request"
// with `message` and gives nothing.
std::optional<Json> readObject(const httplib::Request& request, httplib::Response& response,
                               const std::string& message);

// True when a member anywhere in `value` is named like a private key: a
// client must never send one.
bool carriesPrivateKey(const Json& value);

// The first member of a request body whose type is not the one the API
// takes: texts, and "validate_only" a boolean. Empty when all are right.
std::string wronglyTyped(const Json& body);

// The error code of an HTTP status the server answers by itself.
const char* httpErrorCode(int status);

bool fromLoopback(const httplib::Request& request);

}  // namespace devpanel
