/*
 * Maps each ChangeKind and ChangeSubject value to the English word shown for it, with one switch
 * per enum.
 */
#include "design/compare/change.h"

namespace tarvek::design {

std::string_view change_kind_text(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "Added";
    case ChangeKind::Removed:
        return "Removed";
    case ChangeKind::Moved:
        return "Moved";
    case ChangeKind::Changed:
        return "Changed";
    }
    // Only a value outside the named enumerators, such as one cast from a raw byte, reaches this
    // line; it gives "?" instead of running off the end of the function.
    return "?";
}

std::string_view change_subject_text(ChangeSubject subject) {
    switch (subject) {
    case ChangeSubject::Layer:
        return "Layer";
    case ChangeSubject::Component:
        return "Component";
    case ChangeSubject::Net:
        return "Net";
    case ChangeSubject::Feature:
        return "Feature";
    case ChangeSubject::Plane:
        return "Plane";
    }
    return "?";
}

} // namespace tarvek::design
