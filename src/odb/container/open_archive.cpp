#include "odb/container/container.h"

namespace tarvek::odb {

Result<Container, OdbError> Container::open_archive(Bytes, std::string_view name, const ContainerLimits&) {
    return err(OdbError::not_odb(name));
}

} // namespace tarvek::odb
