#include "registry_endpoint.h"

namespace pipeio {

// The platform registry is not part of this build yet; until it is, only the environment
// and the default name an endpoint.
std::string RegistryEndpointText() {
    return {};
}

}  // namespace pipeio
