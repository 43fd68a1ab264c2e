#include "registry_endpoint.h"

#include "pipeio/endpoint.h"
#include "platform/codepage.h"
#include "platform/registry.h"

namespace pipeio {

std::string RegistryEndpointText() {
    for (plat::HKEY root : {plat::HKEY_CURRENT_USER, plat::HKEY_LOCAL_MACHINE}) {
        plat::RegKey key;
        if (key.Open(root, kDeviceRegistryKey, plat::KEY_QUERY_VALUE) != plat::ERROR_SUCCESS) {
            continue;
        }
        std::string value;
        if (key.QueryString(kDeviceRegistryValue, &value) != plat::ERROR_SUCCESS)
            continue;
        // The registry hands text out in the ANSI code page; paths here are UTF-8.
        if (!value.empty())
            return plat::AnsiToUtf8(value);
    }
    return {};
}

}  // namespace pipeio
