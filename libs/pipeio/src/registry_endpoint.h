// The endpoint text stored in the registry, if any.
#ifndef PIPEIO_REGISTRY_ENDPOINT_H
#define PIPEIO_REGISTRY_ENDPOINT_H

#include <string>

namespace pipeio {

// The string value "Endpoint" of the product's Device key, HKCU before HKLM; empty when
// neither holds a non-empty one.
std::string RegistryEndpointText();

}  // namespace pipeio

#endif  // PIPEIO_REGISTRY_ENDPOINT_H
