#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Product.h"
#include "core/Result.h"

namespace purchases {

// The catalogue file: {"products": [{"identifier", "title", "price" (decimal text), "currency", "locale"}]}.
// A file that cannot be read or holds a malformed entry is refused whole.
class Catalogue {
public:
    // `purchases/products.json` among the main bundle's resources.
    static std::filesystem::path defaultFile();
    static core::Result<std::vector<Product>> read(const std::filesystem::path& file);
};

struct ProductsResponse {
    std::vector<Product> products;                       // in the catalogue's order
    std::vector<std::string> invalidProductIdentifiers;  // asked for but not in the catalogue, sorted
};

// Looks up products by identifier in the catalogue, once. The answer comes on a global queue, never on the
// caller's thread; once `cancel` has returned none comes (an answer under way when it is called ends first).
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    using Completion = std::function<void(const core::Result<ProductsResponse>& result)>;

    static std::shared_ptr<ProductsRequest> make(std::set<std::string> productIdentifiers,
                                                 std::filesystem::path catalogue = Catalogue::defaultFile());

    void start(Completion completion);
    void cancel();

private:
    ProductsRequest(std::set<std::string> productIdentifiers, std::filesystem::path catalogue);

    std::set<std::string> productIdentifiers_;
    std::filesystem::path catalogue_;
    // Held while the answer is given, so that `cancel` waits for an answer under way.
    std::mutex answering_;
    bool cancelled_ = false;
};

}  // namespace purchases
