// The second file of a batch: it uses std::string without including it, which compiles only after
// the first file of its batch.
namespace {

[[maybe_unused]] std::string Farewell() { return "bye"; }

}  // namespace
