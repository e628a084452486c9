// The C# side of the layout check (cs_layout.py): every structure the guide's OrvoParent class
// declares, as Mono's marshaller lays it out, in the form cs_layout.c prints the C header's:
//   orvo_parent_<name> size <bytes>
//   orvo_parent_<name>.<field> <offset>
// with the C# names in snake case (LastReceived: last_received).
using System;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

public static class CsLayout
{
    static string Snake(string name)
    {
        var text = new StringBuilder();
        for (int i = 0; i < name.Length; ++i)
        {
            if (char.IsUpper(name[i]) && i > 0)
                text.Append('_');
            text.Append(char.ToLowerInvariant(name[i]));
        }
        return text.ToString();
    }

    public static int Main()
    {
        int structures = 0;
        foreach (Type type in typeof(OrvoParent).GetNestedTypes())
        {
            if (type.IsEnum || !type.IsLayoutSequential)
                continue;
            ++structures;
            string name = "orvo_parent_" + Snake(type.Name);
            Console.WriteLine("{0} size {1}", name, Marshal.SizeOf(type));
            foreach (FieldInfo field in type.GetFields(BindingFlags.Instance | BindingFlags.Public |
                                                       BindingFlags.NonPublic))
                Console.WriteLine("{0}.{1} {2}", name, Snake(field.Name),
                                  Marshal.OffsetOf(type, field.Name));
        }
        return structures > 0 ? 0 : 1;
    }
}
