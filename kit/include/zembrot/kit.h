#pragma once
// The account and device kit: configuration, secure storage, the HTTP transport and the
// encodings the kit's sign-in and device key are built on.

#include "zembrot/kit/base64url.h"
#include "zembrot/kit/configuration.h"
#include "zembrot/kit/http_transport.h"
#include "zembrot/kit/json_coding.h"
#include "zembrot/kit/log.h"
#include "zembrot/kit/property_list.h"
#include "zembrot/kit/secure_store.h"
#include "zembrot/kit/url.h"
#include "zembrot/kit/values.h"
