#pragma once
// The account and device kit: configuration, secure storage, the HTTP transport, the
// encodings, signing in, the device key and its DPoP proofs, the account service client,
// and a family app's self-update plan.

#include "zembrot/kit/api_error.h"
#include "zembrot/kit/auth.h"
#include "zembrot/kit/base64url.h"
#include "zembrot/kit/configuration.h"
#include "zembrot/kit/device_key.h"
#include "zembrot/kit/dpop.h"
#include "zembrot/kit/http_transport.h"
#include "zembrot/kit/json_coding.h"
#include "zembrot/kit/log.h"
#include "zembrot/kit/property_list.h"
#include "zembrot/kit/secure_store.h"
#include "zembrot/kit/update_plan.h"
#include "zembrot/kit/url.h"
#include "zembrot/kit/values.h"
#include "zembrot/kit/web_authenticators.h"
#include "zembrot/kit/zembrot_client.h"
