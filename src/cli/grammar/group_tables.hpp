#pragma once

#include <vector>

#include "cli/grammar/declarations.hpp"

// The shared argument sets and the nested commands of the four command groups
// that the top-level table attaches.
namespace olto_drive::cli {

std::vector<ArgumentDecl> actor_arguments();
std::vector<ArgumentDecl> commit_arguments();

std::vector<CommandDecl> cloud_commands();
std::vector<CommandDecl> hosted_commands();
std::vector<CommandDecl> agents_commands();
std::vector<CommandDecl> boxes_commands();

}  // namespace olto_drive::cli
