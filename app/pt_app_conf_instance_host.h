#pragma once
// The meeting instances reach the running application through this host.

// Installs the host while an application object exists; a host installed before (a test's) is left alone.
void InstallPTAppConfInstanceHost();
void RemovePTAppConfInstanceHost();
