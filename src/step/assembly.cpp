// The assembly, rebuilt from the geometric side alone: representations and their items, links and
// placed children from representation relationships, mapped items, groups of linked
// representations, roots, and the depth-first walk that lists shape occurrences.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "step/reader.h"

namespace tarvek::step {

// A name counts as a representation if it is exactly REPRESENTATION, or ends in _REPRESENTATION
// with at least one character before it. It is still rejected if it contains RELATIONSHIP or
// starts with CONTEXT_DEPENDENT: SHAPE_REPRESENTATION passes,
// CONTEXT_DEPENDENT_SHAPE_REPRESENTATION does not.
bool is_representation_type(std::string_view name) {
    const bool rep =
        name == "REPRESENTATION" || (name.size() > 15 && name.substr(name.size() - 15) == "_REPRESENTATION");
    return rep && name.find("RELATIONSHIP") == std::string_view::npos &&
           !name.starts_with("CONTEXT_DEPENDENT");
}

namespace {

// AP242 tessellated geometry and B-rep items written as complex instances are not read: they are
// counted so that a file with nothing drawable says why.
bool is_skipped_shape_kind(std::string_view n) {
    return n.starts_with("TESSELLATED_") || n.starts_with("TRIANGULATED_") ||
           n.starts_with("COMPLEX_TRIANGULATED_") || n == "MANIFOLD_SOLID_BREP" || n == "BREP_WITH_VOIDS" ||
           n == "FACETED_BREP" || n == "CLOSED_SHELL" || n == "OPEN_SHELL" ||
           n == "SHELL_BASED_SURFACE_MODEL" || n == "FACE_BASED_SURFACE_MODEL" || n == "ADVANCED_FACE";
}

// Holds all the graph state for one collection. The gathering steps run in order and fill the maps
// that visit then reads; every id is an entity instance number.
struct Walk {
    explicit Walk(ReaderState& state) : s(state) {}
    ReaderState& s;
    // Maps a representation id to the instance references in its item list.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> rep_items;
    // Undirected adjacency: representations joined by a relationship without a transformation end
    // up in one group.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> links;
    // Maps a parent representation to its placed children and the transform of each.
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, Transform>>> children;
    // Maps a MAPPED_ITEM id to the representation it maps and the transform to apply.
    std::unordered_map<std::uint64_t, std::pair<std::uint64_t, Transform>> mapped;
    // Representations placed by a relationship or a mapped item; a group containing any of them is
    // not a root.
    std::unordered_set<std::uint64_t> placed;
    std::vector<std::vector<std::uint64_t>> groups;
    // Maps a representation id to its index in groups.
    std::unordered_map<std::uint64_t, std::size_t> group_of;
    std::vector<ShapeOccurrence> out;
    // Steps left for the walk; spend takes one per part visit, per item and per child. cut records
    // that a limit stopped the walk.
    std::uint64_t budget = kAssemblyBudget;
    bool cut = false;

    void collect_representations() {
        const ExchangeFile& f = *s.file;
        std::unordered_set<std::uint64_t> excluded;
        // First pass: a representation used by a SHAPE_DEFINITION_REPRESENTATION whose property
        // definition points at a SHAPE_ASPECT is excluded from rep_items.
        for (std::uint64_t id : f.ascending_numbers()) {
            const EntityInstance* e = f.find(id);
            auto p = f.find_by_type(*e, "SHAPE_DEFINITION_REPRESENTATION");
            if (!p || p->size() < 2) continue;
            // Parameter 0 is the definition and parameter 1 the representation it uses; the
            // definition's third parameter names the aspect.
            auto def = ref_at(*p, 0), used = ref_at(*p, 1);
            if (!def || !used) continue;
            const EntityInstance* d = f.find(*def);
            if (!d) continue;
            auto pd = f.find_by_type(*d, "PROPERTY_DEFINITION");
            if (!pd || pd->size() < 3) continue;
            auto asp = ref_at(*pd, 2);
            if (!asp) continue;
            const EntityInstance* a = f.find(*asp);
            if (a && f.has_type(*a, "SHAPE_ASPECT")) excluded.insert(*used);
        }
        for (std::uint64_t id : f.ascending_numbers()) {
            if (excluded.count(id)) continue;
            const EntityInstance* e = f.find(id);
            if (e->part_count == 0) continue;
            // Only the first part's type is tested, so in a complex instance the representation
            // type must be the first part.
            const EntityPart& part = f.parts(*e)[0];
            if (!is_representation_type(f.type_name(part.type))) continue;
            Params p = f.params(part);
            // The second parameter must be a list. References in it are kept and any other list
            // entries are ignored.
            if (p.size() < 2 || p[1].kind != ParamKind::List) continue;
            std::vector<std::uint64_t> items;
            for (const Param& it : f.list(p[1]))
                if (it.kind == ParamKind::Ref) items.push_back(it.ref);
            rep_items.emplace(id, std::move(items));
        }
    }

    void relationships() {
        const ExchangeFile& f = *s.file;
        for (std::uint64_t id : f.ascending_numbers()) {
            const EntityInstance* e = f.find(id);
            auto p = f.find_by_type(*e, "REPRESENTATION_RELATIONSHIP");
            // Both relationship types are read the same way: parameters 2 and 3 are the two
            // representations.
            if (!p) p = f.find_by_type(*e, "SHAPE_REPRESENTATION_RELATIONSHIP");
            if (!p || p->size() < 4) continue;
            auto r1 = ref_at(*p, 2), r2 = ref_at(*p, 3);
            if (!r1 || !r2) continue;
            auto wt = f.find_by_type(*e, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
            // With a transformation, the first representation becomes a child of the second. It is
            // placed by the transformation, or by identity when that cannot be read.
            if (wt && !wt->empty() && (*wt)[0].kind == ParamKind::Ref) {
                auto t = read_transformation(s, (*wt)[0].ref);
                children[*r2].emplace_back(*r1, t ? *t : Transform::identity());
                placed.insert(*r1);
            } else {
                // Without a transformation the link goes both ways, so that make_groups merges the
                // two representations.
                links[*r1].push_back(*r2);
                links[*r2].push_back(*r1);
            }
        }
        for (std::uint64_t id : f.ascending_numbers()) {
            const EntityInstance* e = f.find(id);
            auto p = f.find_by_type(*e, "MAPPED_ITEM");
            if (!p || p->size() < 2) continue;
            auto mr = ref_at(*p, 1);
            if (!mr) continue;
            const EntityInstance* m = f.find(*mr);
            if (!m) continue;
            auto mp = f.find_by_type(*m, "REPRESENTATION_MAP");
            if (!mp || mp->size() < 2) continue;
            // Reads the map's origin placement and mapped representation. The item's third
            // parameter is the target, tried first as a placement and then as a transformation.
            auto origin_ref = ref_at(*mp, 0), rep = ref_at(*mp, 1);
            if (!origin_ref || !rep) continue;
            auto origin = read_placement(s, *origin_ref);
            std::optional<Transform> target;
            if (auto tr = ref_at(*p, 2)) {
                if (auto pl = read_placement(s, *tr))
                    target = Transform::from_placement(*pl);
                else
                    target = read_transformation(s, *tr);
            }
            Transform t = Transform::identity();
            // The mapping combines the target with the inverse of the origin placement; if either
            // is unreadable, the item is placed by identity.
            if (origin && target)
                t = Transform::then(*target, Transform::from_placement(*origin).inverse_rigid());
            // Keyed by the MAPPED_ITEM itself, so visit finds it when that id appears among a
            // representation's items.
            mapped[id] = {*rep, t};
            placed.insert(*rep);
        }
    }

    void make_groups() {
        std::vector<std::uint64_t> keys;
        keys.reserve(rep_items.size());
        for (const auto& [k, v] : rep_items)
            keys.push_back(k);
        // Sorted start keys make group numbering independent of hash order: with 10 linked to 20
        // and 30 alone, group 0 is {10, 20} and group 1 is {30}.
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint64_t> stack;
        for (std::uint64_t k : keys) {
            if (group_of.count(k)) continue;
            const std::size_t g = groups.size();
            groups.emplace_back();
            stack.assign(1, k);
            // A representation is marked when pushed, so each one enters exactly one group once,
            // even when links form cycles. Linked ids absent from rep_items are grouped too.
            group_of[k] = g;
            while (!stack.empty()) {
                const std::uint64_t r = stack.back();
                stack.pop_back();
                groups[g].push_back(r);
                auto it = links.find(r);
                if (it == links.end()) continue;
                // Reverse so that the first link is visited first.
                for (auto l = it->second.rbegin(); l != it->second.rend(); ++l)
                    if (!group_of.count(*l)) {
                        group_of[*l] = g;
                        stack.push_back(*l);
                    }
            }
        }
    }

    void note_skipped(std::uint64_t item) {
        const ExchangeFile& f = *s.file;
        const EntityInstance* e = f.find(item);
        // Missing entities and items already recorded are ignored, so each item is counted at most
        // once.
        if (!e || s.skipped_items.count(item)) return;
        for (const EntityPart& part : f.parts(*e)) {
            const std::string_view n = f.type_name(part.type);
            if (!is_skipped_shape_kind(n)) continue;
            // A simple instance is counted only for MANIFOLD_SOLID_BREP or a tessellated or
            // triangulated kind. A complex instance is counted for any skipped kind, with "
            // (complex instance)" appended. The first matching part decides.
            if (!e->complex && n != "MANIFOLD_SOLID_BREP" && !n.starts_with("TESSELLATED_") &&
                !n.starts_with("TRIANGULATED_") && !n.starts_with("COMPLEX_TRIANGULATED_"))
                return;
            s.skipped_items.insert(item);
            s.count_unsupported(e->complex ? std::string(n) + " (complex instance)" : std::string(n));
            return;
        }
    }

    bool spend() {
        if (budget == 0) {
            cut = true;
            return false;
        }
        --budget;
        return true;
    }

    void visit(std::size_t group, const Transform& T, int depth) {
        // Depth, occurrence count and budget all bound the recursion, which is what ends cyclic
        // placements.
        if (depth > kMaxAssemblyDepth || out.size() >= kMaxOccurrences || !spend()) return;
        const std::size_t start = out.size();
        ShapeOccurrence ps;
        // Marks the start of the part. Its end is set to out.size() after the walk, so it spans
        // its own shapes and all nested parts: a marker at 5 followed by two shapes gets end 8.
        ps.part_start = true;
        out.push_back(ps);
        const ExchangeFile& f = *s.file;
        for (std::size_t gi = 0; gi < groups[group].size(); ++gi) {
            const std::uint64_t rep = groups[group][gi];
            auto items = rep_items.find(rep);
            if (items != rep_items.end()) {
                for (std::uint64_t item : items->second) {
                    if (!spend()) break;
                    auto m = mapped.find(item);
                    if (m != mapped.end()) {
                        // A mapped item recurses into the group of the mapped representation with
                        // the combined transform. If that representation is in no group, the item
                        // is dropped.
                        auto g = group_of.find(m->second.first);
                        if (g != group_of.end()) {
                            visit(g->second, Transform::then(T, m->second.second), depth + 1);
                            continue;
                        }
                        continue;
                    }
                    const EntityInstance* e = f.find(item);
                    // Only simple instances of a drawable type become occurrences; everything else
                    // goes to note_skipped.
                    if (e && !e->complex && is_shape_item_type(f.simple_name(*e))) {
                        if (out.size() < kMaxOccurrences) {
                            ShapeOccurrence so;
                            so.item = item;
                            so.transform = T;
                            out.push_back(so);
                        } else {
                            cut = true;
                        }
                    } else {
                        note_skipped(item);
                    }
                }
            }
            auto ch = children.find(rep);
            if (ch != children.end())
                for (const auto& [child, C] : ch->second) {
                    if (!spend()) break;
                    auto g = group_of.find(child);
                    // Children that belong to no group are skipped without a note.
                    if (g != group_of.end()) visit(g->second, Transform::then(T, C), depth + 1);
                }
        }
        out[start].end = out.size();
    }

    static bool is_shape_item_type(std::string_view n) {
        return n == "MANIFOLD_SOLID_BREP" || n == "BREP_WITH_VOIDS" || n == "FACETED_BREP" ||
               n == "CLOSED_SHELL" || n == "OPEN_SHELL" || n == "SHELL_BASED_SURFACE_MODEL" ||
               n == "FACE_BASED_SURFACE_MODEL" || n == "ADVANCED_FACE";
    }
};

} // namespace

std::vector<ShapeOccurrence> collect_all_occurrences(ReaderState& s) {
    Walk w(s);
    w.collect_representations();
    w.relationships();
    w.make_groups();
    // Roots are groups with no placed member, each walked from identity; a group placed somewhere
    // is reached only through its parent.
    for (std::size_t g = 0; g < w.groups.size(); ++g) {
        bool root = true;
        for (std::uint64_t r : w.groups[g])
            if (w.placed.count(r)) {
                root = false;
                break;
            }
        if (root) w.visit(g, Transform::identity(), 0);
    }
    // stopped is also set when the list exactly reaches the cap, even if nothing was dropped.
    if (w.cut || w.out.size() >= kMaxOccurrences) s.summary.stopped = true;
    return std::move(w.out);
}

} // namespace tarvek::step
