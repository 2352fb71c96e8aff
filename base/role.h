#pragma once

// Parent: started by the user, unpacks and waits. Child: started by a parent
// running the same executable, runs the application module.
enum class Role { parent, child };
