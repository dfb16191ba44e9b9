// The configuration mode's check of who sent a .tic: the From line's address must be one of the
// configured links, and the Pw line must hold that link's password (compared case-blind, as
// FidoNet software compares them). Without links nothing is checked; with them, a sender that
// none of them names is refused only where the configuration is secure.
#pragma once

#include "driver/configuration.hpp"
#include "driver/result.hpp"
#include "driver/tic_fields.hpp"

namespace vornak {

// Whether the links accept the .tic whose fields these are: Failed says why they refuse it (and
// never shows a password).
Status accepted_by_links(const Configuration& config, const TicFields& fields);

}  // namespace vornak
