#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tarvo::dispatch {

// A move-only `void()` callable that keeps a small callable inside itself
// instead of on the heap. Queue hops hand each other closures of a few
// shared pointers and a tag; std::function allocates for every one of
// those (anything larger than two pointers, or not trivially copyable),
// which on a busy connection is an allocation and a free per hop. A
// callable larger than the inline room, or one whose move may throw, is
// kept on the heap as before.
class InlineBlock {
public:
    static constexpr std::size_t kInlineSize = 80;

    InlineBlock() noexcept = default;
    InlineBlock(std::nullptr_t) noexcept {} // NOLINT(google-explicit-constructor)

    template <typename F, typename Fn = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Fn, InlineBlock> &&
                                          std::is_invocable_r_v<void, Fn&>>>
    InlineBlock(F&& f) { // NOLINT(google-explicit-constructor): stands in for std::function
        if constexpr (kFitsInline<Fn>) {
            ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
            ops_ = &kInlineOps<Fn>;
        } else {
            *reinterpret_cast<Fn**>(storage_) = new Fn(std::forward<F>(f));
            ops_ = &kHeapOps<Fn>;
        }
    }

    InlineBlock(InlineBlock&& other) noexcept { takeFrom(other); }
    InlineBlock& operator=(InlineBlock&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    InlineBlock(const InlineBlock&) = delete;
    InlineBlock& operator=(const InlineBlock&) = delete;
    ~InlineBlock() { reset(); }

    // Calls the callable; calling an empty block is a programmer error.
    void operator()() const { ops_->invoke(storage_); }
    explicit operator bool() const noexcept { return ops_ != nullptr; }

    // True when the callable lives inside the block (for tests).
    bool isInline() const noexcept { return ops_ != nullptr && ops_->isInline; }

private:
    struct Ops {
        void (*invoke)(void* storage);
        // Moves the callable from `from` into the empty `to` and ends it in `from`.
        void (*relocate)(void* from, void* to) noexcept;
        void (*destroy)(void* storage) noexcept;
        bool isInline;
    };

    template <typename Fn>
    static constexpr bool kFitsInline =
        sizeof(Fn) <= kInlineSize &&
        alignof(Fn) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<Fn>;

    template <typename Fn>
    static constexpr Ops kInlineOps{
        [](void* storage) { (*std::launder(static_cast<Fn*>(storage)))(); },
        [](void* from, void* to) noexcept {
            Fn* source = std::launder(static_cast<Fn*>(from));
            ::new (to) Fn(std::move(*source));
            source->~Fn();
        },
        [](void* storage) noexcept { std::launder(static_cast<Fn*>(storage))->~Fn(); }, true};

    template <typename Fn>
    static constexpr Ops kHeapOps{
        [](void* storage) { (**static_cast<Fn**>(storage))(); },
        [](void* from, void* to) noexcept {
            *static_cast<Fn**>(to) = std::exchange(*static_cast<Fn**>(from), nullptr);
        },
        [](void* storage) noexcept { delete *static_cast<Fn**>(storage); }, false};

    void takeFrom(InlineBlock& other) noexcept {
        if (other.ops_ != nullptr) {
            other.ops_->relocate(other.storage_, storage_);
            ops_ = std::exchange(other.ops_, nullptr);
        }
    }
    void reset() noexcept {
        if (ops_ != nullptr) {
            std::exchange(ops_, nullptr)->destroy(storage_);
        }
    }

    // Mutable as in std::function: a const block may still be called.
    alignas(std::max_align_t) mutable unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
};

} // namespace tarvo::dispatch
