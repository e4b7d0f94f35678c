// The model library; its types live in the files beside this one.
namespace shell {
int modelLibraryVersion() { return 1; }
}  // namespace shell
