#pragma once

class QObject;
class QAccessibleInterface;
class QString;

/// Exposes an UpDown to assistive technology as a spin box with its value, its limits and the
/// actions to step it. Install with QAccessible::installFactory.
QAccessibleInterface* accessibleUpDownFactory(const QString& className, QObject* object);
